/*
 * Pins the JSON form of the export-report payloads in both directions: what a request accepts and
 * what text a response becomes. Requests pass from parse to from_payload, which gives either a
 * value or an error text; responses pass through to_payload and dump. Each written response is
 * compared as one whole string, so key order, number format and left-out keys all count. Cases sit
 * in tables, and a failed comparison prints the input or the case name.
 */
#include "app/export_report_payloads.hpp"

#include <limits>

#include "payload_test_support.hpp"

using namespace ostrel::app;
using ostrel::app::test::dump;
using ostrel::app::test::parse;
using ostrel::app::test::read_error;

namespace {

TEST(ExportReportRequest, Reading) {
  // A null decision_override reads as an absent one. messages has to be present even when it is
  // empty, as the first failure case below shows.
  auto minimal = ExportReportRequest::from_payload(parse(R"({"messages":[],"decision_override":null})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->session_id || minimal->session_title || minimal->user_instruction ||
               minimal->decision_override || minimal->preferred_filename || minimal->format || minimal->ui_language);

  // The keys come in the reverse of the positional order used further down, so an object is read
  // by name and not by place. The extra keys "unknown" and, inside the override, "x" are ignored
  // without an error.
  auto full = ExportReportRequest::from_payload(parse(R"({
      "ui_language":"zh","format":"docx","preferred_filename":"r.docx","decision_override":{"action":"export","scope":"reply","x":1},
      "user_instruction":"only the table","messages":[{"role":"assistant","content":"c","attachments":[]}],
      "session_title":"T","session_id":"s","unknown":[]})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->session_id, "s");
  EXPECT_EQ(full->session_title, "T");
  ASSERT_EQ(full->messages.size(), 1u);
  EXPECT_EQ(full->messages[0].content, "c");
  EXPECT_EQ(full->user_instruction, "only the table");
  // Stops the test here when the override is empty, since the next lines dereference it.
  ASSERT_TRUE(full->decision_override);
  EXPECT_EQ(full->decision_override->action, "export");
  EXPECT_EQ(full->decision_override->scope, "reply");
  EXPECT_EQ(full->preferred_filename, "r.docx");
  EXPECT_EQ(full->format, "docx");
  EXPECT_EQ(full->ui_language, "zh");

  // An array fills the eight fields by place: slot 2 is messages, slot 4 the override, slot 6 the
  // format. The override may be positional too, so ["ask",null] gives action "ask" and no scope.
  auto positional = ExportReportRequest::from_payload(parse(R"([null,null,[],null,["ask",null],null,"pdf",null])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->decision_override->action, "ask");
  EXPECT_FALSE(positional->decision_override->scope);
  EXPECT_EQ(positional->format, "pdf");

  struct Case {
    const char* json;
    const char* error;
  };
  // The error texts are matched whole. A null messages is a type error, whereas a missing one is
  // reported as a missing field; a short array is refused and not padded with nulls.
  const Case failures[] = {
      {R"({"session_id":"s"})", "missing field `messages`"},
      {R"({"messages":null})", "invalid type: null, expected a sequence"},
      {R"({"messages":[{"role":"user"}]})", "missing field `content`"},
      {R"({"messages":[],"decision_override":{"scope":"session"}})", "missing field `action`"},
      {R"({"messages":[],"decision_override":"export"})",
       R"(invalid type: string "export", expected struct ExportDecisionOverride)"},
      {R"({"messages":[],"format":false})", "invalid type: boolean `false`, expected a string"},
      {R"([null,[]])", "invalid length 2, expected struct ExportReportRequest with 8 elements"},
  };
  // read_error gives "" for input that reads, so a case that is accepted by mistake fails here
  // too.
  for (const auto& c : failures) EXPECT_EQ(read_error<ExportReportRequest>(c.json), c.error) << c.json;
}

TEST(ExportReportResponse, WriterKeepsDeclaredOrderAndLeavesOutAbsentKeys) {
  struct Case {
    const char* name;
    ExportReportResponse response;
    const char* json;
  };
  // JSON has no literal for NaN or infinity, so both are expected as null with the confidence key
  // still present.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An empty optional drops its key, but a set one is written even when its value is empty: "every
  // key" expects "question":"" and "options":[]. Whole confidences keep a fraction (1.0), and 0.1
  // + 0.2 needs all of 0.30000000000000004 to read back as the same double.
  const Case cases[] = {
      {"status only", {.status = "exported"}, R"({"status":"exported"})"},
      {"asks the user",
       {.status = "needs_decision",
        .decision = ExportDecision{"ask", "unclear", 0.35, std::nullopt},
        .question = "Export what?",
        .options = std::vector<AskOption>{{"reply", "This reply"}, {"session", "Whole chat"}}},
       R"({"status":"needs_decision","decision":{"action":"ask","scope":"unclear","confidence":0.35},)"
       R"("question":"Export what?","options":[{"id":"reply","label":"This reply"},{"id":"session","label":"Whole chat"}]})"},
      {"every key",
       {.status = "exported",
        .decision = ExportDecision{"export", "session", 1.0, "chat"},
        .question = "",
        .options = std::vector<AskOption>{},
        .file_path = "/d/r.docx",
        .file_name = "r.docx",
        .markdown_file_path = "/d/r.md",
        .markdown_file_name = "r.md",
        .html_file_path = "/d/r.html",
        .html_file_name = "r.html",
        .reason = "done"},
       R"({"status":"exported","decision":{"action":"export","scope":"session","confidence":1.0,"filename_hint":"chat"},)"
       R"("question":"","options":[],"file_path":"/d/r.docx","file_name":"r.docx","markdown_file_path":"/d/r.md",)"
       R"("markdown_file_name":"r.md","html_file_path":"/d/r.html","html_file_name":"r.html","reason":"done"})"},
      {"shortest round-trip confidence", {.status = "s", .decision = ExportDecision{"a", "b", 0.1 + 0.2, std::nullopt}},
       R"({"status":"s","decision":{"action":"a","scope":"b","confidence":0.30000000000000004}})"},
      {"confidence not a number", {.status = "s", .decision = ExportDecision{"a", "b", nan, std::nullopt}},
       R"({"status":"s","decision":{"action":"a","scope":"b","confidence":null}})"},
      {"infinite confidence", {.status = "s", .decision = ExportDecision{"a", "b", -inf, std::nullopt}},
       R"({"status":"s","decision":{"action":"a","scope":"b","confidence":null}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(to_payload(c.response)), c.json) << c.name;
}

}  // namespace
