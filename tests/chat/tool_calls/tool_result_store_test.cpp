// The turn's view of the artifact store: the tool-result block leaves the
// artifact folder on disk, units reach their files only when they read as
// stored records, and the request-scope test agrees with the references.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/tool_calls/tool_result_store.hpp"
#include "chat/tool_calls/tool_result_block.hpp"
#include "infra/files/atomic_file.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_units.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The reference is built by the function that also names the stored folders, so the scope test is
// held to what is really written, not to a spelled-out string. However a colon or a space in the
// id is written there, the request must still recognise its own reference.
TEST(ToolResultStoreSeam, TheRequestScopeTestMatchesTheReferencesOfItsRequest) {
  for (std::string request : {"r1", "r:1", "req 7"}) {
    const Json payload{{"artifact_ref", artifact_ref_for(request, 2, "c/1")}};
    EXPECT_TRUE(tools::tool_result_content_matches_request_scope(payload, request)) << request;
  }
  // Two ids that differ in one punctuation mark are two requests. If `r.1` and `r:1` ended up as
  // the same text in a reference, one request could claim the other's artifacts, and this check
  // would fail.
  EXPECT_FALSE(tools::tool_result_content_matches_request_scope(Json{{"artifact_ref", artifact_ref_for("r.1", 2, "c")}}, "r:1"));
}

TEST(ToolResultStoreSeam, TheBlockStoresTheResultAndUnitsMustReadAsRecords) {
  test::TempHome home;
  runtime::SessionState session;
  session.session_dir = home.path() / "sessions" / "s1";
  evidence::EvidenceSessionView evidence;
  std::optional<runtime::ResolvedMcpToolCall> none;
  const std::optional<std::string> no_fingerprint;
  const llm::ToolUseRequest call{"c/1", "mcp_srv__tool", Json{{"q", 1}}};
  const Json result = {{"structuredContent", {{"rows", {1, 2}}}}, {"status", "partial"}};
  build_tool_result_content_block(ToolResultBlockRequest{.session = session,
                                                         .request_id = "r1",
                                                         .step = 4,
                                                         .call = call,
                                                         .result = result,
                                                         .schema_fingerprint = no_fingerprint,
                                                         .resolved_mcp_call = none,
                                                         .evidence = evidence,
                                                         .is_error = false});
  const std::string ref = artifact_ref_for("r1", 4, "c/1");
  const fs::path folder = session.session_dir / "tool_results" / ref;
  const Json manifest = Json::parse(test::read_text(folder / "manifest.json"));
  // No resolved MCP call is passed in, so the provider has to come from the rest of the request,
  // where only the tool name `mcp_srv__tool` points to MCP.
  EXPECT_EQ(manifest["tool_provider"], "mcp");
  // The result's own `status` reaches the manifest: `is_error` is false here, and the value is
  // still `partial`, not a plain success.
  EXPECT_EQ(manifest["status"], "partial");
  EXPECT_EQ(manifest["primary_payload_path"], "primary_payload.json");
  // The primary payload is the value under `structuredContent` without that wrapper. The expected
  // object sits in parentheses because the macro would otherwise take the commas inside the braces
  // as argument separators.
  EXPECT_EQ(Json::parse(test::read_text(folder / "primary_payload.json")), (Json{{"rows", {1, 2}}}));

  const Json unit = {{"artifact_ref", ref},     {"unit_id", "cu_0001"},      {"unit_kind", "fetch_record"},
                     {"source_type", "web"},    {"source_id", "s"},          {"source_title", "t"},
                     {"canonical_url_or_path", "u"}, {"locator", "l"},        {"claim_preview", "c"},
                     {"confidence", 0.5},       {"citation_ready", true},
                     {"read_target", {{"artifact_ref", ref}, {"source", "wire_result"}}}};
  ASSERT_TRUE(persist_tool_result_units(session, ref, {unit}, {}));
  EXPECT_EQ(tools::load_tool_result_citation_units(session, ref)->at(0).unit_id, "cu_0001");
  // The copy lacks one field and is otherwise the unit accepted above, so the refusal can only be
  // about `confidence`. The error counts units from 0 within the batch.
  Json bad = unit;
  bad.erase("confidence");
  auto refused = persist_tool_result_units(session, ref, {bad}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "citation unit 0: missing field `confidence`");
  EXPECT_EQ(tools::load_tool_result_citation_units(session, ref)->size(), 1u) << "nothing written";
}

// Each file of a call's artifact folder is written once and the manifest
// last. A new folder's files are written in place, so the manifest is the one
// atomic replace, and every file it names is there whole when it is renamed;
// storing the same call again replaces each file, since the old manifest
// names them. The manifest is written once although the call's follow-up
// bundle is recorded in it.
TEST(ToolResultStoreSeam, TheBlockWritesEachArtifactFileOnceAndTheManifestLast) {
  struct Case {
    const char* name;
    Json result;
    bool is_error;
    // The artifact files besides the manifest, in writing order. The order counts, since the list
    // is later compared element by element with the replaces that the hook saw.
    std::vector<std::string> files;
  } cases[] = {
      // Calls without units keep no unit files.
      {"structured", {{"structuredContent", {{"rows", {1}}}}}, false, {"wire_result.json", "primary_payload.json"}},
      {"failed", {{"error", "E_X"}}, true, {"wire_result.json"}},
  };
  for (const auto& c : cases) {
    // Both cases use the same request, step and call id and so the same reference; a fresh home
    // for each keeps the second case's first store from meeting the first case's folder and
    // replacing its files.
    test::TempHome home;
    runtime::SessionState session;
    session.session_dir = home.path() / "sessions" / "s1";
    evidence::EvidenceSessionView evidence;
    std::optional<runtime::ResolvedMcpToolCall> none;
    const std::optional<std::string> no_fingerprint;
    const llm::ToolUseRequest call{"c1", "mcp_srv__tool", Json::object()};
    const fs::path folder = tools::artifact_folder(session, tools::artifact_ref_for("r1", 1, "c1"));
    std::vector<std::string> replaced;
    std::vector<std::string> unreadable_at_manifest;
    infra::set_atomic_write_fault_hook_for_tests([&](const fs::path& temp) {
      const std::string name = temp.filename().string();
      // Cuts the target's name out of the temporary one by dropping the first character and
      // everything from `.tmp-` on. For `.manifest.json.tmp-7` the marker is at 14, so 13
      // characters from position 1 give `manifest.json`.
      replaced.push_back(name.substr(1, name.find(".tmp-") - 1));
      if (replaced.back() != "manifest.json") return;
      // When the manifest's turn comes, each file listed for the case must already hold complete
      // JSON. `accept` reports bad text as false and does not throw, so a half-written file ends
      // up in the list.
      for (const std::string& file : c.files)
        if (!Json::accept(test::read_text(folder / file))) unreadable_at_manifest.push_back(file);
    });
    const auto store = [&] {
      build_tool_result_content_block(ToolResultBlockRequest{.session = session,
                                                             .request_id = "r1",
                                                             .step = 1,
                                                             .call = call,
                                                             .result = c.result,
                                                             .schema_fingerprint = no_fingerprint,
                                                             .resolved_mcp_call = none,
                                                             .evidence = evidence,
                                                             .is_error = c.is_error});
    };
    store();
    EXPECT_EQ(replaced, std::vector<std::string>{"manifest.json"}) << c.name;
    EXPECT_EQ(unreadable_at_manifest, std::vector<std::string>{}) << c.name;
    replaced.clear();
    store();
    // The hook holds references to this iteration's vectors, so it has to go before they do, and
    // before the ASSERT further down, which can leave the test at once.
    infra::set_atomic_write_fault_hook_for_tests({});
    std::vector<std::string> again = c.files;
    again.push_back("manifest.json");
    EXPECT_EQ(replaced, again) << c.name << ", stored again";
    EXPECT_EQ(unreadable_at_manifest, std::vector<std::string>{}) << c.name << ", stored again";
    // The one manifest names the follow-up bundle written for the result.
    auto manifest = tools::load_tool_result_manifest(session, tools::artifact_ref_for("r1", 1, "c1"));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_TRUE(manifest->followup_bundle_manifest_ref.has_value()) << c.name;
    EXPECT_EQ(manifest->recovery_entry_ref, manifest->followup_bundle_manifest_ref) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::chat
