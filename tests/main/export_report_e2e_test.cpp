// export_report through the real executable: the document road (chat.md
// rewritten, one document), the report road (the scope question, the report
// pair) and the failures, each with its log lines and telemetry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "infra/hashing.hpp"
#include "infra/process/process.hpp"
#include "infra/text/markdown_addresses.hpp"
#include "startup_test_support.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/loopback_server.hpp"
#include "support/text_files.hpp"
#include "support/modes_bind_root.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

const char* kReply =
    "# Sales Plan\n\nThe plan grows the northern stores first [S1].\n\n## Sources\n\n"
    "- [S1] Store survey, https://data.example/survey, retrieved_at: 2026-01-01";

OrderedJson conversation() {
  return OrderedJson::array({OrderedJson{{"role", "user"}, {"content", "Make a plan"}},
                             OrderedJson{{"role", "assistant"}, {"content", kReply}}});
}

OrderedJson request_with(OrderedJson extra) {
  OrderedJson request{{"session_id", "export-e2e"}, {"session_title", "Sales Plan"}, {"messages", conversation()}};
  for (auto& [key, value] : extra.items()) request[key] = value;
  return request;
}

struct Expected {
  std::string name;
  OrderedJson request;
  OrderedJson answer_without_files;                  // the answer with the file fields removed
  std::vector<std::string> file_patterns;            // regexes the file fields' names match, in key order
  std::string closing;                               // "export.done <status>" or "export.failed <status>"
  std::string decision_source;                       // of the closing event, when it has one
};

const char* kFileKeys[] = {"file_path", "file_name", "markdown_file_path", "markdown_file_name", "html_file_path",
                           "html_file_name"};

TEST(ExportReportOverTheBridge, RequestsAndTheirAnswers) {
  // The tracking service: the batcher takes each event from its queue and sends it here.
  LoopbackServer tracking;
  tracking.reply_json("POST", "/ostrel/tracking/add", "{}");
  HeadlessApp app(HeadlessApp::Options{.extra_env = {{"OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", tracking.base_url()}}});
  auto client = connect(app);
  const std::string ts = R"(\d{8}_\d{6})";
  const OrderedJson question = "Choose what to export: the last assistant reply or the full session?";
  const OrderedJson options = OrderedJson::array({OrderedJson{{"id", "last_reply"}, {"label", "Export last reply"}},
                                                  OrderedJson{{"id", "full_session"}, {"label", "Export full session"}}});
  const Expected cases[] = {
      {"no messages", request_with({{"messages", OrderedJson::array()}}),
       {{"status", "error"}, {"reason", "No messages available for export."}}, {}, "export.failed empty_messages", ""},
      {"no messages, unknown format", request_with({{"messages", OrderedJson::array()}, {"format", "txt"}}),
       {{"status", "error"}, {"reason", "No messages available for export."}}, {}, "export.failed empty_messages", ""},
      {"unknown format", request_with({{"format", "txt"}}),
       {{"status", "error"}, {"reason", "Unsupported export format: txt"}}, {}, "export.failed unsupported_format", ""},
      {"blank format", request_with({{"format", "  "}}),
       {{"status", "error"}, {"reason", "Unsupported export format:   "}}, {}, "export.failed unsupported_format", ""},
      // LibreOffice converts the Word export; the same name serves both kinds.
      {"pdf", request_with({{"format", "pdf"}}), {{"status", "exported"}}, {"Sales_Plan\\.pdf"},
       "export.done exported", "pdf"},
      {"docx", request_with({{"format", "DOCX"}}), {{"status", "exported"}}, {"Sales_Plan\\.docx"},
       "export.done exported", "docx"},
      {"docx again", request_with({{"format", "docx"}}), {{"status", "exported"}}, {"Sales_Plan_1\\.docx"},
       "export.done exported", "docx"},
      {"markdown", request_with({{"format", " MD "}}), {{"status", "exported"}},
       {"Sales_Plan\\.md"}, "export.done exported", "markdown"},
      {"html", request_with({{"format", "html"}}), {{"status", "exported"}}, {"Sales_Plan\\.html"},
       "export.done exported", "html"},
      {"format and override", request_with({{"format", "md"}, {"decision_override", {{"action", "clarify"}}}}),
       {{"status", "exported"}}, {"Sales_Plan_1\\.md"}, "export.done exported", "markdown"},
      {"no format, no override", request_with({{"user_instruction", "export everything now"}}),
       {{"status", "needs_confirmation"}, {"question", question}, {"options", options}, {"reason", "scope_required"}},
       {}, "export.done needs_confirmation", "scope_prompt"},
      {"override clarify", request_with({{"decision_override", {{"action", "clarify"}, {"scope", "full_session"}}}}),
       {{"status", "needs_confirmation"},
        {"decision", {{"action", "clarify"}, {"scope", "full_session"}, {"confidence", 1.0}}},
        {"question", question},
        {"options", options},
        {"reason", "scope_required"}},
       {}, "export.done needs_confirmation", "override"},
      {"override export_fast", request_with({{"decision_override", {{"action", "export_fast"}}}}),
       {{"status", "exported"}, {"decision", {{"action", "export_fast"}, {"scope", "last_reply"}, {"confidence", 1.0}}}},
       {"ostrel_export_last_reply_" + ts + "_" + ts + "\\.html", "ostrel_export_last_reply_" + ts + "_" + ts + "\\.md"},
       "export.done exported", "override"},
      {"an id the session store refuses",
       request_with({{"session_id", ""}, {"decision_override", {{"action", "export_fast"}}}}),
       {{"status", "error"}, {"reason", "Failed to write export file: session_id must not be empty"}}, {},
       "export.failed write_failed", ""},
  };

  for (const Expected& c : cases) {
    BridgeAnswer answer = client->call("export_report", {{"request", c.request}}, std::chrono::seconds(60));
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.error;
    OrderedJson rest = answer.value;
    std::vector<std::string> names;
    for (const char* key : kFileKeys) {
      if (!rest.contains(key)) continue;
      std::string value = rest[key].get<std::string>();
      if (std::string(key).ends_with("_path")) {
        EXPECT_TRUE(fs::is_regular_file(value)) << c.name << ": " << value;
        EXPECT_EQ(fs::path(value).parent_path().parent_path(), app.home() / "Documents" / "Ostrel" / "sessions")
            << c.name;
      } else {
        names.push_back(value);
      }
      rest.erase(key);
    }
    EXPECT_EQ(rest, c.answer_without_files) << c.name;
    // The distinct names, in key order (file, markdown, html).
    std::vector<std::string> distinct;
    for (const std::string& name : names) {
      if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) distinct.push_back(name);
    }
    ASSERT_EQ(distinct.size(), c.file_patterns.size()) << c.name << ": " << answer.value.dump();
    for (std::size_t i = 0; i < distinct.size(); ++i) {
      EXPECT_TRUE(std::regex_match(distinct[i], std::regex(c.file_patterns[i]))) << c.name << ": " << distinct[i];
    }
  }

  // The document road rewrote chat.md from the request's messages.
  BridgeAnswer markdown = client->call(
      "export_report", {{"request", request_with({{"format", "markdown"}, {"preferred_filename", "notes.md.docx"}})}});
  ASSERT_TRUE(markdown.ok);
  fs::path folder = fs::path(markdown.value["file_path"].get<std::string>()).parent_path();
  EXPECT_EQ(markdown.value["file_name"], "notes.md");
  std::string chat = read_text(folder / "chat.md");
  EXPECT_TRUE(chat.starts_with("# Sales Plan\n")) << chat;
  EXPECT_NE(chat.find("## [ASSISTANT]\n\n# Sales Plan\n"), std::string::npos) << chat;
  EXPECT_EQ(read_text(folder / "notes.md"),
            "# Sales Plan\n\nThe plan grows the northern stores first [S1].\n\n---\n\n## Sources\n\n"
            "- [S1] Store survey — [View source](https://data.example/survey) — Used in: Sales Plan\n");

  // Without a session id the files go to the session "default".
  OrderedJson no_id = request_with({{"decision_override", {{"action", "export_regen"}, {"scope", "FULL_SESSION"}}}});
  no_id.erase("session_id");
  BridgeAnswer fallback = client->call("export_report", {{"request", no_id}});
  ASSERT_TRUE(fallback.ok);
  EXPECT_EQ(fallback.value["decision"]["scope"], "full_session");
  std::string default_folder = fs::path(fallback.value["file_path"].get<std::string>()).parent_path().filename();
  EXPECT_NE(default_folder.find("default"), std::string::npos) << default_folder;
  EXPECT_TRUE(std::regex_match(fallback.value["markdown_file_name"].get<std::string>(),
                               std::regex("ostrel_export_full_session_" + ts + "_" + ts + "\\.md")));

  // A missing `messages` fails the call itself.
  BridgeAnswer missing = client->call("export_report", {{"request", {{"session_id", "x"}}}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("messages"), std::string::npos) << missing.error;

  // Every request logged one start and exactly one closing event.
  auto lines = app_log(app);
  std::vector<LogLine> export_lines;
  for (const LogLine& line : lines) {
    if (line.event_name().starts_with("export.")) export_lines.push_back(line);
  }
  std::vector<std::string> closings;
  std::size_t starts = 0;
  for (const LogLine& line : export_lines) {
    EXPECT_TRUE(std::regex_match(line.field("session_id_hash"), std::regex("[0-9a-f]{16}"))) << line.text;
    if (line.event_name() == "export.start") ++starts;
    if (line.event_name() == "export.done" || line.event_name() == "export.failed") {
      closings.push_back(summary(line) + (line.field("decision_source").empty() ? "" : " " + line.field("decision_source")));
      EXPECT_EQ(line.level, line.event_name() == "export.failed" ? "WARN" : "INFO");
    }
  }
  std::vector<std::string> expected_closings;
  for (const Expected& c : cases) {
    expected_closings.push_back(c.closing + (c.decision_source.empty() ? "" : " " + c.decision_source));
  }
  expected_closings.push_back("export.done exported markdown");
  expected_closings.push_back("export.done exported override");
  EXPECT_EQ(starts, expected_closings.size());
  EXPECT_EQ(closings, expected_closings);

  // The report road's exports reach the tracking service as "html+markdown". The
  // batcher sends them after the answers, so the test waits for the counts it
  // checks (a hang guard, not a guess of the machine's speed).
  const auto sent_formats = [&] {
    std::set<std::string> events;
    for (const RecordedRequest& request : tracking.requests()) {
      auto body = infra::json_parse(request.body);
      if (body && body->is_object() && body->value("source_type", "") == "export.completed")
        events.insert(body->value("event_detail_str", ""));
    }
    std::vector<std::string> formats;
    for (const std::string& event : events) {
      auto detail = infra::json_parse(event);
      if (detail && detail->is_object()) formats.push_back(detail->value("format", ""));
    }
    return formats;
  };
  const auto sent = [](const std::vector<std::string>& formats, const char* format) {
    return std::count(formats.begin(), formats.end(), format);
  };
  std::vector<std::string> formats = sent_formats();
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       (sent(formats, "html+markdown") < 2 || sent(formats, "markdown") < 3 || sent(formats, "docx") < 2) &&
       std::chrono::steady_clock::now() < deadline;
       formats = sent_formats())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sent(formats, "html+markdown"), 2) << ::testing::PrintToString(formats);
  EXPECT_EQ(sent(formats, "markdown"), 3);
  EXPECT_EQ(sent(formats, "docx"), 2);
  EXPECT_EQ(app.terminate(), 0);
}

TEST(ExportReportOverTheBridge, AWordDocumentThatCannotBeWrittenLeavesNoFile) {
  const ostrel::test::ModesBindRoot modes_bind{true};
  HeadlessApp app;
  auto client = connect(app);
  BridgeAnswer first = client->call("export_report", {{"request", request_with({{"format", "md"}})}});
  ASSERT_TRUE(first.ok);
  fs::path folder = fs::path(first.value["file_path"].get<std::string>()).parent_path();
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  OrderedJson request = request_with({{"format", "docx"}});
  BridgeAnswer refused = client->call("export_report", {{"request", request}});
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_TRUE(refused.ok);
  EXPECT_EQ(refused.value["status"], "error");
  EXPECT_TRUE(refused.value["reason"].get<std::string>().starts_with("Failed to ")) << refused.value.dump();
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".docx") << entry.path();
  }
  EXPECT_EQ(app.terminate(), 0);
}

// A Word export carries the picture a reply shows from a web address; a
// missing one prints its text line; the text kinds fetch nothing.
TEST(ExportReportOverTheBridge, WordExportsEmbedTheRepliesPicturesAndTextExportsFetchNothing) {
  LoopbackServer images;
  const std::string png = *infra::base64_decode_checked(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
  images.reply_status("GET", "/chart.png", 200, png, "image/png");
  const std::string shown = images.base_url() + "/chart.png";
  const std::string missing = images.base_url() + "/missing.png";
  const std::string reply = "# Chart Notes\n\nThe chart:\n\n![chart](" + shown + ")\n\n![](" + missing + ")\n";
  auto request = [&](const std::string& format) {
    return OrderedJson{{"session_id", "export-images"},
                       {"session_title", "Chart Notes"},
                       {"format", format},
                       {"messages", OrderedJson::array({OrderedJson{{"role", "user"}, {"content", "Chart it"}},
                                                        OrderedJson{{"role", "assistant"}, {"content", reply}}})}};
  };
  HeadlessApp app(HeadlessApp::Options{.extra_env = {{"OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1"}}});
  auto client = connect(app);

  for (const char* text_kind : {"markdown", "html"}) {
    BridgeAnswer answer = client->call("export_report", {{"request", request(text_kind)}}, std::chrono::seconds(60));
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["status"], "exported") << answer.value.dump();
  }
  EXPECT_EQ(images.request_count(), 0u);

  BridgeAnswer answer = client->call("export_report", {{"request", request("docx")}}, std::chrono::seconds(60));
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_EQ(answer.value["status"], "exported") << answer.value.dump();
  const std::string docx = answer.value["file_path"];
  auto unzip = [&](const std::string& part) {
    auto ran = infra::run_process({.program = "/usr/bin/unzip", .arguments = {"-p", docx, part},
                                   .environment = {{"PATH", "/usr/bin:/bin"}}});
    return ran && ran->status.exit_code == 0 ? ran->stdout_text : std::string("<missing>");
  };
  EXPECT_NE(unzip("word/media/image1.png"), "<missing>");
  EXPECT_NE(unzip("word/document.xml").find("Image: " + missing), std::string::npos);
  EXPECT_EQ(images.request_count(), 2u);
}

// A picture's address is read as the page reads it, in every kind: escapes
// decoded, CJK names raw or escaped, angle brackets, a session handle. The
// Word and PDF documents carry the session's files; the Markdown and HTML
// documents, written in the session folder, link to them by addresses that a
// browser reads as those files. An address leading out of the folder, escaped
// or not, reads nothing and stays as written. So for pictures inside running
// text and reference-style pictures ("![alt][label]" with "[label]: a.png"):
// the Word and PDF documents draw them inline in their paragraph; and for
// pictures in a heading and in a table cell, drawn in the heading's and the
// cell's paragraph. A picture in code is code: every kind keeps it as written.
TEST(ExportReportOverTheBridge, EveryKindCarriesThePicturesThePageDrawsWhateverTheirAddressForm) {
  const std::string wide = *infra::base64_decode_checked(
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGM4IScHRAAIdwIJkXAbPAAAAABJRU5ErkJggg==");
  const std::string tall = *infra::base64_decode_checked(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAACCAIAAAAW4yFwAAAADklEQVR4nGOQkzvBAMQABtQCCQCetdAAAAAASUVORK5CYII=");
  struct Form {
    std::string address;       // as the answer writes it
    const std::string* bytes;  // the file it names; none for one that must not be read
    std::string markdown;      // the destination in the Markdown documents
    std::string html_src;      // the page's <img src>
  };
  const std::vector<Form> forms = {
      {"my%20chart.png", &wide, "my%20chart.png", "my%20chart.png"},
      {"<my chart.png>", &wide, "<my chart.png>", "my%20chart.png"},
      {"%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png", &tall, "%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png",
       "%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png"},
      {"<图表 一.png>", &tall, "<图表 一.png>", "%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png"},
      {"<@session/my chart.png>", &wide, "<my chart.png>", "my%20chart.png"},
      {"%2e%2e%2fsecret.png", nullptr, "%2e%2e%2fsecret.png", "%2e%2e%2fsecret.png"},
      {"../secret.png", nullptr, "../secret.png", "../secret.png"},
  };
  std::string reply = "# Pictures\n\nThe charts of the session.\n";
  for (const Form& form : forms) reply += "\n![](" + form.address + ")\n";
  // After them a paragraph with a picture inside it and two by reference, one leading out.
  const std::string paragraph = "See ![inline](<@session/my chart.png>) beside ![ref][Chart] and ![out][away] here.";
  reply += "\n" + paragraph + "\n\n[chart]: <@session/图表 一.png>\n[away]: %2e%2e%2fsecret.png\n";
  // Then a heading and a table that hold pictures, one in a cell leading out, and code that shows two (the
  // tilde fence's lines would be a heading and a picture outside code).
  const std::string heading = "## Chart ![logo](my%20chart.png) heading";
  const std::string table =
      "| Name | Picture |\n|---|---|\n| CJK | ![cell](<@session/图表 一.png>) |\n"
      "| out | ![gone](%2e%2e%2fsecret.png) |";
  const std::string code =
      "```md\n![code](<@session/my chart.png>)\n```\n\n~~~markdown\n# Sample\n\n![tilde](<@session/my chart.png>)\n~~~";
  reply += "\n" + heading + "\n\n" + table + "\n\nCode:\n\n" + code + "\n";
  HeadlessApp app;
  auto client = connect(app);
  auto exported = [&](OrderedJson extra) {
    OrderedJson request{{"session_id", "export-picture-names"},
                        {"session_title", "Pictures"},
                        {"messages", OrderedJson::array({OrderedJson{{"role", "user"}, {"content", "Chart it"}},
                                                         OrderedJson{{"role", "assistant"}, {"content", reply}}})}};
    for (auto& [key, value] : extra.items()) request[key] = value;
    BridgeAnswer answer = client->call("export_report", {{"request", request}}, std::chrono::seconds(120));
    EXPECT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["status"], "exported") << answer.value.dump();
    return answer.value;
  };
  const auto run = [](const std::string& program, std::vector<std::string> arguments) {
    auto ran = infra::run_process(
        {.program = program, .arguments = std::move(arguments), .environment = {{"PATH", "/usr/bin:/bin"}}});
    return ran && ran->status.exit_code == 0 ? ran->stdout_text : std::string("<missing>");
  };
  const auto count = [](const std::string& text, std::string_view piece) {
    std::size_t found = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
    return found;
  };

  // The session folder, then its pictures and one beside it.
  const fs::path folder = fs::path(exported({{"format", "md"}})["file_path"].get<std::string>()).parent_path();
  write_text(folder / "my chart.png", wide);
  write_text(folder / "图表 一.png", tall);
  write_text(folder.parent_path() / "secret.png", wide);
  std::vector<const std::string*> pictures;
  for (const Form& form : forms) {
    if (form.bytes) pictures.push_back(form.bytes);
  }
  pictures.push_back(&wide);  // the paragraph's own
  pictures.push_back(&tall);
  pictures.push_back(&wide);  // the heading's
  pictures.push_back(&tall);  // the cell's

  const std::string docx = exported({{"format", "docx"}})["file_path"];
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(run("/usr/bin/unzip", {"-p", docx, fmt::format("word/media/image{}.png", i + 1)}), *pictures[i]) << i;
  }
  EXPECT_EQ(run("/usr/bin/unzip", {"-p", docx, fmt::format("word/media/image{}.png", pictures.size() + 1)}),
            "<missing>");
  const std::string document = run("/usr/bin/unzip", {"-p", docx, "word/document.xml"});
  EXPECT_EQ(count(document, "Image: "), 2u) << document;
  EXPECT_EQ(count(document, "Image: %2e%2e%2fsecret.png<"), 1u);
  EXPECT_EQ(count(document, "Image: ../secret.png<"), 1u);
  // The paragraph holds its two pictures between its texts, and the text of the one leading out.
  const std::size_t see = document.find(">See <");
  ASSERT_NE(see, std::string::npos) << document;
  const std::size_t start = document.rfind("<w:p>", see);
  const std::string held = document.substr(start, document.find("</w:p>", see) - start);
  EXPECT_EQ(count(held, "<w:drawing>"), 2u) << held;
  EXPECT_NE(held.find("> beside <"), std::string::npos) << held;
  EXPECT_NE(held.find("> and out (%2e%2e%2fsecret.png) here.<"), std::string::npos) << held;
  // The heading's paragraph holds its picture between its texts.
  const std::size_t chart = document.find(">Chart <");
  ASSERT_NE(chart, std::string::npos) << document;
  const std::size_t heading_start = document.rfind("<w:p>", chart);
  const std::string titled = document.substr(heading_start, document.find("</w:p>", chart) - heading_start);
  EXPECT_NE(titled.find("<w:pStyle w:val=\"ChatExportHeading1\"/>"), std::string::npos) << titled;
  EXPECT_EQ(count(titled, "<w:drawing>"), 1u) << titled;
  EXPECT_NE(titled.find("> heading<"), std::string::npos) << titled;
  // The table's cells: the CJK one draws its picture in its paragraph, the one leading out keeps its text.
  const std::size_t grid = document.find("<w:tbl>");
  ASSERT_NE(grid, std::string::npos) << document;
  const std::string tabled = document.substr(grid, document.find("</w:tbl>", grid) - grid);
  std::vector<std::string> cells;
  for (std::size_t at = tabled.find("<w:tc>"); at != std::string::npos; at = tabled.find("<w:tc>", at + 1)) {
    cells.push_back(tabled.substr(at, tabled.find("</w:tc>", at) - at));
  }
  ASSERT_EQ(cells.size(), 6u) << tabled;
  EXPECT_EQ(count(tabled, "<w:drawing>"), 1u) << tabled;
  EXPECT_EQ(count(cells[3], "<w:drawing>"), 1u) << cells[3];
  EXPECT_NE(cells[5].find(">gone (%2e%2e%2fsecret.png)<"), std::string::npos) << cells[5];
  // The code shows its pictures' links as written.
  EXPECT_NE(document.find(">![code](&lt;@session/my chart.png&gt;)<"), std::string::npos) << document;
  EXPECT_NE(document.find(">![tilde](&lt;@session/my chart.png&gt;)<"), std::string::npos) << document;

  const std::string pdf = exported({{"format", "pdf"}})["file_path"];
  // The width and height of each image drawn, from the rows below the list's header.
  const std::string images = run("/usr/bin/pdfimages", {"-list", pdf});
  std::vector<std::string> drawn, expected_drawn;
  std::istringstream rows(images.substr(images.find("---")));
  std::string row;
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    std::istringstream fields(row);
    std::string page, number, type, width, height;
    if (fields >> page >> number >> type >> width >> height) drawn.push_back(width + "x" + height);
  }
  for (const std::string* picture : pictures) expected_drawn.push_back(picture == &wide ? "2x1" : "1x2");
  EXPECT_EQ(drawn, expected_drawn) << images;
  const std::string text = run("/usr/bin/pdftotext", {pdf, "-"});
  EXPECT_EQ(count(text, "Image: "), 2u) << text;
  EXPECT_EQ(count(text, "Image: %2e%2e%2fsecret.png"), 1u) << text;
  EXPECT_EQ(count(text, "out (%2e%2e%2fsecret.png) here."), 1u) << text;
  EXPECT_EQ(count(text, "gone (%2e%2e%2fsecret.png)"), 1u) << text;

  // Each destination (the pictures stand on lines of their own) and each page's <img src>, in order.
  const auto between = [](const std::string& text, std::string_view open, std::string_view close) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      const std::size_t start = at + open.size();
      found.push_back(text.substr(start, text.find(close, start) - start));
    }
    return found;
  };
  std::vector<std::string> markdown_links, page_sources;
  for (const Form& form : forms) {
    markdown_links.push_back(form.markdown);
    page_sources.push_back(form.html_src);
  }
  // The paragraph's three, the heading's, the two cells'.
  for (const char* src : {"my%20chart.png", "%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png", "%2e%2e%2fsecret.png",
                          "my%20chart.png", "%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png", "%2e%2e%2fsecret.png"}) {
    page_sources.push_back(src);
  }
  const auto check_markdown = [&](const fs::path& path) {
    const std::string markdown = read_text(path);
    EXPECT_EQ(between(markdown, "\n![](", ")\n"), markdown_links) << path;
    EXPECT_NE(markdown.find("\nSee ![inline](<my chart.png>) beside ![ref][Chart] and ![out][away] here.\n\n"
                            "[chart]: <图表 一.png>\n[away]: %2e%2e%2fsecret.png\n"),
              std::string::npos)
        << markdown;
    EXPECT_NE(markdown.find("\n" + heading + "\n"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("\n| CJK | ![cell](<图表 一.png>) |\n| out | ![gone](%2e%2e%2fsecret.png) |\n"),
              std::string::npos)
        << markdown;
    EXPECT_NE(markdown.find("\n" + code + "\n"), std::string::npos) << markdown;
    for (const Form& form : forms) {
      std::string_view target = form.markdown;
      if (target.starts_with('<')) target = target.substr(1, target.size() - 2);
      if (form.bytes) {
        EXPECT_EQ(read_text(folder / infra::markdown_address_path(target)), *form.bytes) << form.markdown;
      }
    }
  };
  const auto check_page = [&](const fs::path& path) {
    const std::string page = read_text(path);
    EXPECT_EQ(between(page, "<img src=\"", "\""), page_sources) << path;
    EXPECT_NE(page.find("<code class=\"language-md\">![code](&lt;@session/my chart.png&gt;)\n</code>"),
              std::string::npos)
        << page;
    EXPECT_NE(
        page.find("<code class=\"language-markdown\"># Sample\n\n![tilde](&lt;@session/my chart.png&gt;)\n</code>"),
        std::string::npos)
        << page;
    // A browser opening the page from the folder decodes the address to the file's name.
    for (const Form& form : forms) {
      if (form.bytes) {
        EXPECT_EQ(read_text(folder / infra::decode_percent_escapes(form.html_src)), *form.bytes) << form.html_src;
      }
    }
  };
  check_markdown(exported({{"format", "markdown"}})["file_path"].get<std::string>());
  check_page(exported({{"format", "html"}})["file_path"].get<std::string>());
  const OrderedJson pair = exported({{"decision_override", {{"action", "export_fast"}}}});
  check_markdown(pair["markdown_file_path"].get<std::string>());
  check_page(pair["html_file_path"].get<std::string>());
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
