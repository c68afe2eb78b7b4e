// A large tool result through the real executable, as an ordinary user: the
// model reads a 64 MiB text file with the files tool's `cat`, which returns
// the read's 16 MiB window, then follows the read it is offered and reads the
// stored result back with tool_result_read, a slice and then whole. The core
// holds each large value once: its peak memory stays within its bound of
// 256 MiB, the model is sent a bounded view, the page a bounded view that
// names the stored result, and the stored result and a later exact read of it
// give the file's own bytes. A grep over a folder of large single-line files
// that match shows each line cut around its match, so the core stays within
// the same bound. And find, tree and ls over folders of 300,000 files: each
// result keeps its bound's worth, counts the rest and says it was cut, and the
// core stays within its bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/files/search/grep_records.hpp"
#include "tools/files/search/listing_bound.hpp"
#include "tools/files/write/size_limits.hpp"
#include "tools/tool_results/shown_result.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::uint64_t kLargeFileBytes = 64ull << 20;

// Numbered lines of 64 bytes, `bytes` in all.
std::string numbered_lines(std::uint64_t bytes) {
  std::string text;
  text.reserve(bytes);
  std::string line;
  for (std::uint64_t at = 0; at < bytes; at += 64) {
    line = "line " + std::to_string(at / 64 + 1) + " of the large file ";
    line.resize(63, '.');
    text += line;
    text += '\n';
  }
  return text;
}

// The name of the `i`-th of the empty files below.
std::string listed_file_name(std::size_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "entry %06zu of a large listing.txt", i);
  return name;
}

// `parts` new folders "part1" .. in `folder`, each holding `per_part` empty
// files (listed_file_name 1 ..), all owned by `user`; the parts are made at
// once, one thread each.
void make_empty_files(const fs::path& folder, std::size_t parts, std::size_t per_part, uid_t user) {
  std::vector<std::thread> makers;
  for (std::size_t part = 1; part <= parts; ++part) {
    const fs::path at = folder / ("part" + std::to_string(part));
    fs::create_directories(at);
    makers.emplace_back([at, per_part, user] {
      const int dir = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      for (std::size_t i = 1; dir >= 0 && i <= per_part; ++i) {
        const int fd = ::openat(dir, listed_file_name(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || (::geteuid() == 0 && ::fchown(fd, user, user) != 0)) {
          ADD_FAILURE() << "cannot make " << (at / listed_file_name(i));
          break;
        }
        ::close(fd);
      }
      if (dir >= 0) ::close(dir);
    });
  }
  for (auto& maker : makers) maker.join();
  // The folders themselves; their files are the user's already.
  if (::geteuid() == 0) {
    for (std::size_t part = 0; part <= parts; ++part) {
      const fs::path at = part == 0 ? folder : folder / ("part" + std::to_string(part));
      ASSERT_EQ(::lchown(at.c_str(), user, user), 0) << at;
    }
  }
}

class LargeToolResult : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<HeadlessApp>(
        HeadlessApp::Options{.home = home.path(),
                             .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                           {"LLM_API_KEY", "test-key"},
                                           {"LLM_CHAT_PROVIDER", "openai"},
                                           {"LLM_CHAT_MODEL", "gpt-test"}},
                             .user = ordinary_user()});
    client = connect(*app);
    auto path = client->call("get_session_workspace_path", {{"sessionId", "s1"}});
    ASSERT_TRUE(path.ok) << path.error;
    session = path.value.get<std::string>();
  }

  // One turn making `calls` one after another, then answering. Answers what
  // the model was sent back of each call, by call id, and what the page was
  // shown of each finished call.
  struct Turn {
    std::map<std::string, std::string> sent;
    std::map<std::string, OrderedJson> shown;
  };
  Turn tool_turn(const std::string& request_id, const std::vector<std::pair<std::string, json>>& calls) {
    for (const auto& [id, input] : calls) {
      auto call = model_calls(id, input.value("tool", ""), input["input"]);
      call.for_streamed_request = true;
      model.enqueue(LlmRoute::openai_chat_completions, std::move(call));
    }
    auto done = model_says("Done.");
    done.for_streamed_request = true;
    model.enqueue(LlmRoute::openai_chat_completions, std::move(done));
    auto started = client->call("start_chat", {{"request", {{"request_id", request_id},
                                                            {"session_id", "s1"},
                                                            {"messages", {{{"role", "user"}, {"content", "go"}}}}}}});
    EXPECT_TRUE(started.ok) << started.error;
    Turn turn;
    for (auto event = client->wait_event("chat:done", 120s); event; event = client->wait_event("chat:done", 120s)) {
      if (event->payload.value("request_id", "") != request_id) continue;
      EXPECT_EQ(event->payload.value("content", ""), "Done.");
      break;
    }
    for (auto event = client->wait_event("chat:progress", 1s); event; event = client->wait_event("chat:progress", 1s)) {
      const OrderedJson& progress = event->payload["progress"];
      if (progress.value("status", "") == "completed")
        turn.shown[progress.value("toolCallId", "")] = progress["result"];
    }
    json sent;
    for (const RecordedRequest& request : model.requests())
      if (request.body.find(R"("stream":true)") != std::string::npos) sent = json::parse(request.body, nullptr, false);
    for (const json& message : sent.value("messages", json::array()))
      if (message.value("role", "") == "tool")
        turn.sent[message.value("tool_call_id", "")] =
            message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    return turn;
  }

  // A stored file of the session, parsed.
  json stored(const fs::path& relative) { return json::parse(read_text(session / relative)); }

  void stays_within_its_memory_bound(std::string_view after = "") {
    const auto peak = peak_resident_bytes(app->pid());
    ASSERT_TRUE(peak);
    EXPECT_LT(*peak, core_memory_bound_bytes) << "peak resident memory " << (*peak >> 20) << " MiB";
    std::cout << "[large tool result] the core's peak" << after << ": " << (*peak >> 20) << " MiB\n";
  }

  TempHome home;
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
  fs::path session;
};

TEST_F(LargeToolResult, A64MiBFileReadIsHeldOnceAndReadBackExactly) {
  const std::string text = numbered_lines(kLargeFileBytes);
  write_text(session / "notes/big.log", text);
  hand_over(session / "notes", ordinary_user());
  // The read's window: the first 16 MiB, whole lines of 64 bytes.
  const std::uint64_t window = tools::files_read_window_bytes;
  const std::string returned = text.substr(0, window);

  const Turn read = tool_turn(
      "r1", {{"c_cat", {{"tool", "files"}, {"input", {{"action", "cat"}, {"path_ref", "@session/notes/big.log"}}}}}});
  stays_within_its_memory_bound();

  // The model: a bounded view of the window, cut, and where to read the rest.
  ASSERT_TRUE(read.sent.contains("c_cat"));
  EXPECT_LT(read.sent.at("c_cat").size(), 64u << 10);
  const json view = json::parse(read.sent.at("c_cat"));
  EXPECT_TRUE(view.value("raw_excerpt", "").starts_with(R"({"content":"line 1 of the large file .)")) << view.dump();
  EXPECT_TRUE(view.value("raw_truncated", false));
  EXPECT_EQ(view["exact_read_plan"].value("artifact_ref", ""), "tr_r1_1_c_cat");
  EXPECT_EQ(view["derived"], json::parse(R"({"action": "cat", "content_kind": "text", "start_line": 1,
                                             "end_line": 262144, "total_lines": 1048576, "has_more": true})"));

  // The page: the result's own members, its text cut, and the stored result named.
  ASSERT_TRUE(read.shown.contains("c_cat"));
  const OrderedJson& shown = read.shown.at("c_cat");
  EXPECT_EQ(shown.value("size", 0u), window);
  EXPECT_EQ(shown.value("lines", 0u), window / 64);
  EXPECT_EQ(shown.value("total_lines", 0u), kLargeFileBytes / 64);
  EXPECT_TRUE(shown.value("has_more", false));
  EXPECT_EQ(json(shown["next_read_request"]["input"]),
            json::parse(R"({"action": "head", "path_ref": "@session/notes/big.log", "offset": 262144, "lines": 320})"));
  const std::string shown_text = shown.value("content", "");
  EXPECT_LE(shown_text.size(), tools::shown_text_max_bytes + 3);
  EXPECT_TRUE(shown_text.starts_with(text.substr(0, 4096)));
  EXPECT_EQ(shown["result_cut"].value("artifact_ref", ""), "tr_r1_1_c_cat");
  EXPECT_GT(shown["result_cut"].value("result_bytes", 0u), window);

  // The stored result and its follow-up bundle hold the window byte for byte.
  const json wire = stored("tool_results/tr_r1_1_c_cat/wire_result.json");
  EXPECT_TRUE(wire.value("content", "") == returned);
  const json manifest = stored("tool_results/tr_r1_1_c_cat/manifest.json");
  EXPECT_EQ(manifest.value("wire_result_bytes", 0u),
            fs::file_size(session / "tool_results/tr_r1_1_c_cat/wire_result.json"));
  EXPECT_TRUE(stored("tool_bundles/r1/c_cat/primary/result.json") == wire);

  // Later: the next read the result offers, an exact slice of the stored
  // text, and the whole stored result as its read plan says.
  const Turn back = tool_turn(
      "r2", {{"c_next", {{"tool", "files"},
                         {"input", {{"action", "head"}, {"path_ref", "@session/notes/big.log"}, {"offset", 262144},
                                    {"lines", 3}}}}},
             {"c_slice", {{"tool", "tool_result_read"},
                          {"input", {{"artifact_ref", "tr_r1_1_c_cat"},
                                     {"json_pointer", "/content"},
                                     {"char_limit", 130}}}}},
             {"c_whole", {{"tool", "tool_result_read"}, {"input", {{"artifact_ref", "tr_r1_1_c_cat"}}}}}});
  stays_within_its_memory_bound();
  EXPECT_EQ(stored("tool_results/tr_r2_1_c_next/wire_result.json").value("content", ""),
            text.substr(window, 3 * 64 - 1));
  const json slice = stored("tool_results/tr_r2_2_c_slice/wire_result.json");
  EXPECT_EQ(slice.value("excerpt", ""), text.substr(0, 130));
  EXPECT_EQ(slice.value("total_chars", 0u), window);
  EXPECT_TRUE(slice.value("truncated", false));
  ASSERT_TRUE(back.sent.contains("c_whole"));
  EXPECT_LT(back.sent.at("c_whole").size(), 64u << 10);
  const json whole = stored("tool_results/tr_r2_3_c_whole/wire_result.json");
  ASSERT_TRUE(whole.contains("payload")) << whole.dump().substr(0, 2000);
  EXPECT_TRUE(whole["payload"] == wire);
}

TEST_F(LargeToolResult, AGrepOverLargeSingleLineFilesShowsEachLineCut) {
  // Three files of 64 MiB, the read limit: a 32 MiB line of context, then a
  // 32 MiB line with its match in the middle.
  const std::uint64_t half = kLargeFileBytes / 2;
  for (char name : std::string("abc")) {
    std::string text(kLargeFileBytes, 'x');
    text[half - 1] = '\n';
    text.replace(half + half / 2, 9, std::string("needle_") + name + "_");
    write_text(session / "bundles" / (std::string(1, name) + ".min.js"), text);
  }
  hand_over(session / "bundles", ordinary_user());

  const Turn turn = tool_turn(
      "g1", {{"c_grep", {{"tool", "files"},
                         {"input", {{"action", "grep"}, {"path_ref", "@session/bundles"}, {"pattern", "needle_[a-c]"}}}}}});
  stays_within_its_memory_bound();

  ASSERT_TRUE(turn.sent.contains("c_grep"));
  EXPECT_LT(turn.sent.at("c_grep").size(), 64u << 10);
  const json wire = stored("tool_results/tr_g1_1_c_grep/wire_result.json");
  EXPECT_EQ(wire.value("total_matches", 0u), 3u);
  EXPECT_FALSE(wire.value("truncated", true));
  ASSERT_EQ(wire["matches"].size(), 3u);
  for (const json& match : wire["matches"]) {
    const std::string content = match.value("content", "");
    EXPECT_LE(content.size(), tools::grep_line_shown_bytes);
    EXPECT_NE(content.find("needle_"), std::string::npos) << match.value("file", "");
    EXPECT_TRUE(match.value("content_cut", false));
    EXPECT_EQ(match.value("line_bytes", 0u), half);
    ASSERT_EQ(match["before"].size(), 1u);
    EXPECT_EQ(match["before"][0].value("content", "").size(), tools::grep_line_shown_bytes);
    EXPECT_EQ(match["before"][0].value("line_bytes", 0u), half - 1);
  }
}

TEST_F(LargeToolResult, ListingsOfAFolderOf300000FilesStopAtTheirBoundAndSaySo) {
  // Four folders of 75,000 files: find and tree see 300,000, ls one folder of them.
  constexpr std::size_t kParts = 4;
  constexpr std::size_t kPerPart = 75'000;
  constexpr std::size_t kKept = tools::files_listing_max_entries;
  make_empty_files(session / "data", kParts, kPerPart, ordinary_user());
  const std::string data = (session / "data").string();
  // A cut result: its bound's worth, every entry counted, and a hint, which the model is sent.
  const auto says_it_was_cut = [&](const Turn& turn, const std::string& id, const json& result, std::size_t total) {
    EXPECT_EQ(result.value("count", 0u), kKept) << id;
    EXPECT_EQ(result.value("total_count", 0u), total) << id;
    EXPECT_TRUE(result.value("truncated", false)) << id;
    const std::string cut = "Only the first 50000 of " + std::to_string(total) + " ";
    EXPECT_TRUE(result.value("hint", "").starts_with(cut)) << result.value("hint", "");
    ASSERT_TRUE(turn.sent.contains(id));
    EXPECT_LT(turn.sent.at(id).size(), 64u << 10);
    EXPECT_NE(turn.sent.at(id).find(cut), std::string::npos) << turn.sent.at(id);
  };

  const Turn find = tool_turn(
      "f1", {{"c_find", {{"tool", "files"},
                         {"input", {{"action", "find"}, {"path_ref", "@session/data"}, {"pattern", "*.txt"},
                                    {"recursive", true}}}}}});
  stays_within_its_memory_bound(" after find");
  const json found = stored("tool_results/tr_f1_1_c_find/wire_result.json");
  says_it_was_cut(find, "c_find", found, kParts * kPerPart);
  ASSERT_EQ(found["matches"].size(), kKept);
  // The first in byte order: part1's, from 000001 on.
  EXPECT_EQ(found["matches"].front(), data + "/part1/" + listed_file_name(1));
  EXPECT_EQ(found["matches"].back(), data + "/part1/" + listed_file_name(kKept));

  const Turn tree =
      tool_turn("t1", {{"c_tree", {{"tool", "files"}, {"input", {{"action", "tree"}, {"path_ref", "@session/data"}}}}}});
  stays_within_its_memory_bound(" after tree");
  const json outline = stored("tool_results/tr_t1_1_c_tree/wire_result.json");
  says_it_was_cut(tree, "c_tree", outline, kParts + kParts * kPerPart);
  const std::string text = outline.value("tree", "");
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), kKept);

  const Turn ls = tool_turn(
      "l1", {{"c_ls", {{"tool", "files"}, {"input", {{"action", "ls"}, {"path_ref", "@session/data/part1"}}}}}});
  stays_within_its_memory_bound(" after ls");
  const json listed = stored("tool_results/tr_l1_1_c_ls/wire_result.json");
  says_it_was_cut(ls, "c_ls", listed, kPerPart);
  EXPECT_EQ(listed["entries"].size(), kKept);
}

}  // namespace
}  // namespace ostrel::test
