// The working-set pack as the model receives it in a real turn: the search
// snapshots after a search, the memory recall alone after file reads, and no
// pack when the request has neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat/files/files_tool.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "memory/memory_seed.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using infra::OrderedJson;

// Gives the keys in the order they stand in the text, which is what lets the tests check sorting.
// With the plain Json type the keys would come out sorted whatever was sent, and those checks
// could not fail.
std::vector<std::string> keys_of(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The working-set pack of one model request (OpenAI wire format), members in
// the order they were sent; none when the request carries none.
std::optional<OrderedJson> working_set_of(const test::RecordedRequest& request) {
  // The plain type is enough for the outer body: the pack travels as a string inside a message, so
  // its own key order survives until it is parsed below.
  const Json body = Json::parse(request.body);
  std::optional<OrderedJson> found;
  for (const Json& message : body["messages"]) {
    if (message.value("role", "") != "user" || !message["content"].is_string()) continue;
    // The user's typed words arrive here too and usually are not JSON, so a failed parse just
    // means that this message is not the pack.
    auto parsed = infra::ordered_json_parse(message["content"].get<std::string>());
    if (parsed && parsed->is_object() && parsed->value("schema_version", "") == "working_set_v1") {
      // An EXPECT, because an ASSERT returns without a value and does not compile in a function
      // that returns one. If there is a second pack the test fails, and the later one is returned.
      EXPECT_FALSE(found) << "one pack per request";
      found = std::move(*parsed);
    }
  }
  return found;
}

class WorkingSetInTurn : public test_support::TurnTest {};

// Two answers are scripted, so the model is asked twice: once before the search has run and once
// with its result. The first request must have no pack and the second must have the search part
// alone, without a memory recall.
TEST_F(WorkingSetInTurn, AfterASearchTheNextRequestCarriesBothSnapshots) {
  tool_handlers->insert_or_assign("patent_search", [](const ToolCallContext&) -> std::expected<Json, std::string> {
    return Json::parse(R"({"returned_count": 3, "results": [
        {"patent_number": "US 1234567 B2", "title": "Cell stack", "country": "US"},
        {"patent_number": "EP7654321A1", "title": "Separator", "country": "EP"},
        {"title": "A row without an identity"}]})");
  });
  // Kept in a named local so that it lives until the end of the test, past the run that needs the
  // tool.
  ToolRegistration registration({{"patent_search", "Searches patents",
                                  Json{{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}}}});
  answer("", {{"p1", "patent_search", Json{{"query", "tandem cells"}}}});
  answer("Found two patents.");
  auto result = run(request_saying("find tandem cell patents"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(working_set_of(requests[0])) << "nothing retrieved before the first step";
  const auto pack = working_set_of(requests[1]);
  ASSERT_TRUE(pack) << requests[1].body;
  const std::vector<std::string> top = keys_of(*pack);
  // The order on the wire is checked at each level: the pack itself, both snapshots and a single
  // run.
  EXPECT_TRUE(std::ranges::is_sorted(top)) << pack->dump();
  EXPECT_TRUE(std::ranges::find(top, "search") != top.end()) << pack->dump();
  EXPECT_TRUE(std::ranges::find(top, "memory_recall") == top.end());

  const OrderedJson& search = (*pack)["search"];
  EXPECT_EQ(keys_of(search), (std::vector<std::string>{"coverage", "readiness"}));
  const OrderedJson& coverage = search["coverage"];
  const OrderedJson& readiness = search["readiness"];
  EXPECT_EQ(coverage["mode"], "working_set_search_coverage_v1");
  EXPECT_EQ(readiness["mode"], "working_set_search_readiness_v1");
  EXPECT_EQ(coverage["statistics_contract"].size(), 8u);
  EXPECT_EQ(readiness["statistics_contract"].size(), 8u);
  EXPECT_TRUE(std::ranges::is_sorted(keys_of(coverage)));
  EXPECT_TRUE(std::ranges::is_sorted(keys_of(readiness)));
  EXPECT_TRUE(std::ranges::is_sorted(keys_of(coverage["runs"][0])));

  // The search's own figures, read from the result the model was given.
  EXPECT_EQ(coverage["run_count"], 1);
  EXPECT_EQ(coverage["returned_sum"], 3);
  // The three returned rows split into two with a patent number and one that has only a title, so
  // identified and unidentified results add up to the returned sum.
  EXPECT_EQ(coverage["identified_results"], 2);
  EXPECT_EQ(coverage["unidentified_results"], 1);
  EXPECT_EQ(readiness["evidence_readiness"], "caution");
  // A list of two plain strings becomes a JSON array, so the order of the flags is compared as
  // well. They fit the figures above: a single run, and one row of three without an identity.
  EXPECT_EQ(readiness["coverage_flags"], (OrderedJson{"single_search_angle", "partial_identity_basis"}));
}

TEST_F(WorkingSetInTurn, FileReadsWithAMemoryRecallCarryOnlyTheRecall) {
  register_files_tool(*tool_handlers);
  memory::test_seed::switch_memory_on(home);
  // The stored turn, its summary and the query embedding queued below are the same vector, so the
  // old session is a perfect match. Both numbers are exact in binary, so the float and the parsed
  // JSON value agree.
  memory::test_seed::store_sessions({{.id = "s-old", .title = "", .updated_at = "2026-01-02T03:04:05Z",
                                      .summary = "title: Cells", .summary_embedding = {0.5F, 0.25F},
                                      .turns = {{"Which cathode did we pick?", "The layered oxide one.", {0.5F, 0.25F}}}}});
  // One embedding reply is queued, yet both model requests below must carry the recall.
  llm_double.enqueue(test::LlmRoute::openai_embeddings,
                     test::json_response(R"({"data":[{"index":0,"embedding":[0.5,0.25]}]})"));
  const std::filesystem::path session_dir = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  // Placed in the running session's own directory, which is where the "@session/" reference of the
  // scripted call has to find it.
  test::write_text(session_dir / "notes.txt", "cathode notes");

  answer("", {{"f1", "files", {{"action", "cat"}, {"path_ref", "@session/notes.txt"}}}});
  answer("Your notes mention cathodes.");
  auto result = run(request_saying("what do my notes say about the cathode we picked?"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  // Without this check a failed read would also leave a pack with only the recall, and the test
  // would pass for the wrong reason.
  EXPECT_NE(requests[1].body.find("cathode notes"), std::string::npos) << "the read reached the model";
  for (const auto& request : requests) {
    const auto pack = working_set_of(request);
    ASSERT_TRUE(pack) << request.body;
    // The exact key list is the point: the file read adds no member of its own, before or after it
    // happened.
    EXPECT_EQ(keys_of(*pack), (std::vector<std::string>{"memory_recall", "schema_version"})) << pack->dump();
    EXPECT_NE((*pack)["memory_recall"].get<std::string>().find("The layered oxide one."), std::string::npos);
  }
}

// The counterpart of the test above: the same kind of file read, but memory is not switched on and
// no search runs.
TEST_F(WorkingSetInTurn, ARequestWithoutSearchRecallOrAnchorsCarriesNoPack) {
  register_files_tool(*tool_handlers);
  const std::filesystem::path session_dir = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  test::write_text(session_dir / "notes.txt", "plain notes");
  answer("", {{"f1", "files", {{"action", "cat"}, {"path_ref", "@session/notes.txt"}}}});
  answer("Read them.");
  auto result = run(request_saying("read my notes"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_FALSE(working_set_of(request));
    // Searches the raw text as well, because the helper looks only at user messages with string
    // content and would miss a pack sent in another shape.
    EXPECT_EQ(request.body.find("working_set_v1"), std::string::npos);
  }
}

}  // namespace
}  // namespace ostrel::chat
