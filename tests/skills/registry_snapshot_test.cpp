// The registry snapshot of a session built in the test, over skill folders on
// disk: the pack it yields in both written forms, the roots, folders and
// artifacts it lists, the search data it recognises and the budget estimate.
#include "skills/registry_snapshot.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <tuple>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using runtime::PathHandleEntry;
using runtime::PathHandleKind;

// Every member name anywhere in a value.
void collect_keys(const Json& value, std::set<std::string>& keys) {
  // Objects and arrays are walked to the bottom, each name being taken before its value is
  // entered. Strings, numbers and null hold no names and end the recursion.
  if (value.is_object())
    for (const auto& [key, member] : value.items()) {
      keys.insert(key);
      collect_keys(member, keys);
    }
  if (value.is_array())
    for (const Json& element : value) collect_keys(element, keys);
}

// Gives each test its own temporary folder and a session that points into it. The skill demo
// exists on disk with three files, while gone is loaded and has a handle but no folder, so one
// snapshot shows both a readable and an unresolved skill.
class RegistrySnapshots : public ::testing::Test {
 protected:
  RegistrySnapshots() {
    test::write_text(root / "demo" / "SKILL.md", "# Demo\n");
    test::write_text(root / "demo" / "scripts" / "run.py", "print()");
    test::write_text(root / "demo" / "references" / "guide.md", "guide");
    fs::create_directories(root / "mounted");
    session.session_dir = root / "session";
    session.skills.loaded_skills = {"demo", "gone"};
    // Five of these seven handles are listed as roots. @skill_workspace has the right kind but not
    // the @skillws: prefix, and script_dir is no root kind, so both stay out. There is no
    // @skillws:gone, which is why that workspace is reported as unresolved.
    session.path_handles = {
        {"@session", {.resolved_path = root / "session", .kind = PathHandleKind::session, .readable = true}},
        {"@skillfs:demo", {.resolved_path = root / "demo", .kind = PathHandleKind::skill, .readable = true}},
        {"@skillfs:gone", {.resolved_path = root / "gone", .kind = PathHandleKind::skill, .readable = true}},
        {"@skillws:demo",
         {.resolved_path = root / "ws", .kind = PathHandleKind::skill_workspace, .writable = true,
          .expires_with_turn = true}},
        {"@skill_workspace", {.resolved_path = root / "ws", .kind = PathHandleKind::skill_workspace}},
        {"@script_dir", {.resolved_path = root / "demo" / "scripts", .kind = PathHandleKind::script_dir}},
        {"@folder:m0", {.resolved_path = root / "mounted", .kind = PathHandleKind::mounted_folder}},
    };
    // The ids are out of order, and the pack must list them from m0 to m3. m0 already has a handle
    // and may appear only once among the roots; m1 has none and gets @folder:m1 from the mount
    // itself. The relative m2 and the missing m3 stay working folders but yield no root.
    session.folder_mounts = {
        {.mount_id = "m3", .label = "Missing", .root_path = "/nonexistent/ostrel-mount", .writable = false},
        {.mount_id = "m1", .label = "Mounted", .root_path = (root / "mounted").string()},
        {.mount_id = "m2", .label = "Relative", .root_path = "docs"},
        {.mount_id = "m0", .label = "Registered", .root_path = (root / "mounted").string()},
    };
    // The key joins skill name and resource id with two colons. The guide's hash is that of the
    // text on disk, so its text can be carried as read; its status is left at the default, which
    // is written as read.
    session.skill_resource_states = {
        {"demo::demo:script:run.py",
         {.skill_name = "demo", .resource_id = "demo:script:run.py",
          .status = runtime::SkillResourceStateStatus::materialized, .updated_at = 7}},
        {"demo::demo:reference:guide.md",
         {.skill_name = "demo", .resource_id = "demo:reference:guide.md", .content_sha256 = infra::sha256_hex("guide"),
          .updated_at = 5}},
    };
    session.context_policy.retrieval_topk = 12;
  }
  ~RegistrySnapshots() override { fs::remove_all(root); }

  fs::path root = test::make_temp_dir();
  runtime::SessionState session;
};

// The pack's text with the hashes of the fixture's files put in.
std::string with_hashes(std::string text) {
  // The marks begin with a dollar sign, which a hex digest never contains. The search can
  // therefore restart from the front after each replacement and still end, and $DOC, which stands
  // in the golden text three times, is filled in everywhere.
  const std::pair<std::string, std::string> hashes[] = {{"$DOC", infra::sha256_hex("# Demo\n")},
                                                        {"$GUIDE", infra::sha256_hex("guide")},
                                                        {"$RUN", infra::sha256_hex("print()")}};
  for (const auto& [mark, hash] : hashes)
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, mark.size(), hash);
  return text;
}

TEST_F(RegistrySnapshots, ThePackInBothFormsWithPathsWithheld) {
  const RegistrySnapshot snapshot =
      build_registry_snapshot_for_request(session, true, {{"user", {llm::TextBlock{"use @skill:Demo"}}}}, "r1");
  const RegistryPayload pack = snapshot.payload();
  // The text is compared character by character, so member order and left-out members count too.
  // gone has no SKILL.md, so it gets an empty hash, 0 characters and no resources member. Sizes
  // follow the fixture's files: 7 for SKILL.md, 5 for the guide and 7 for the script.
  // @skillws:demo is a hot_handle because it expires with the turn.
  const std::string golden = with_hashes(
      R"({"mode":"registry_v1","current_epoch_id":null,"skill_graph":{"loaded":[)"
      R"({"name":"demo","source":"session","source_root_ref":"@skillfs:demo","source_state":"available")"
      R"(,"workspace":{"state":"available","ref":"@skillws:demo"},"runnable_scripts":[{"id":"run")"
      R"(,"script_ref":"@skillfs:demo/scripts/run.py","runner":"python","default_cwd_ref":"@skillws:demo"}]},)"
      R"({"name":"gone","source":"session","source_root_ref":"@skillfs:gone","source_state":"available")"
      R"(,"workspace":{"state":"unresolved","ref":"@skillws:gone"}}]})"
      R"(,"loaded_skill_records":{"entries":[)"
      R"({"name":"demo","source_root_ref":"@skillfs:demo","restore_ref":"@skillfs:demo/SKILL.md")"
      R"(,"source_state":"available","content_state":"source_readable","content_sha256":"$DOC")"
      R"(,"content_chars":7,"resource_count":3},)"
      R"({"name":"gone","source_root_ref":"@skillfs:gone","restore_ref":"@skillfs:gone/SKILL.md")"
      R"(,"source_state":"available","content_state":"unresolved","content_sha256":"","content_chars":0)"
      R"(,"resource_count":0}]})"
      R"(,"turn_skill_selection":{"selected":[)"
      R"({"name":"demo"}]})"
      R"(,"step_skill_projection":{"projected_skill_docs":[)"
      R"({"name":"demo","projection":"skill_doc_full_text","reason":"loaded_skill_record"},)"
      R"({"name":"gone","projection":"skill_doc_full_text","reason":"loaded_skill_record"}])"
      R"(,"omitted_loaded_skills":[]})"
      R"(,"context_policy":{"retrieval_topk":12,"dialogue_horizon_turns":8,"evidence_mode":"balanced")"
      R"(,"search_metrics_visibility":"internal_only"})"
      R"(,"working_folders":[)"
      R"({"mount_id":"m0","label":"Registered","writable":true},)"
      R"({"mount_id":"m1","label":"Mounted","writable":true},)"
      R"({"mount_id":"m2","label":"Relative","writable":true},)"
      R"({"mount_id":"m3","label":"Missing","writable":false}])"
      R"(,"handle_roots":[)"
      R"({"handle":"@folder:m0","kind":"mounted_folder","recoverability":"durable_path"},)"
      R"({"handle":"@folder:m1","kind":"mounted_folder","recoverability":"durable_path"},)"
      R"({"handle":"@session","kind":"session","recoverability":"durable_path"},)"
      R"({"handle":"@skillfs:demo","kind":"skill","recoverability":"durable_path"},)"
      R"({"handle":"@skillfs:gone","kind":"skill","recoverability":"durable_path"},)"
      R"({"handle":"@skillws:demo","kind":"skill_workspace","recoverability":"hot_handle"}])"
      R"(,"skill_content_registry":{"entries":[)"
      R"({"name":"demo","source_root_ref":"@skillfs:demo","restore_ref":"@skillfs:demo/SKILL.md")"
      R"(,"projection":"skill_doc_full_text","projection_reason":"loaded_skill_record","resources":[)"
      R"({"resource_id":"demo:skill_md:SKILL.md","kind":"skill_md","relative_path":"SKILL.md")"
      R"(,"path_ref":"@skillfs:demo/SKILL.md","content_sha256":"$DOC","size_bytes":7,"mime":"text/markdown")"
      R"(,"actions":{"read_resource":{"tool":"skills","action":"read_resource")"
      R"(,"resource_id":"demo:skill_md:SKILL.md","name":"demo"}}},)"
      R"({"resource_id":"demo:reference:guide.md","kind":"reference","relative_path":"references/guide.md")"
      R"(,"path_ref":"@skillfs:demo/references/guide.md","content_sha256":"$GUIDE","size_bytes":5)"
      R"(,"mime":"text/markdown","actions":{"read_resource":{"tool":"skills","action":"read_resource")"
      R"(,"resource_id":"demo:reference:guide.md","name":"demo"}}},)"
      R"({"resource_id":"demo:script:run.py","kind":"script","relative_path":"scripts/run.py")"
      R"(,"path_ref":"@skillfs:demo/scripts/run.py","content_sha256":"$RUN","size_bytes":7)"
      R"(,"mime":"text/x-python","script_id":"run","runner":"python")"
      R"(,"actions":{"read_resource":{"tool":"skills","action":"read_resource")"
      R"(,"resource_id":"demo:script:run.py","name":"demo"},"run_script":{"tool":"skills")"
      R"(,"action":"run_script","resource_id":"demo:script:run.py","name":"demo","script_id":"run"}}}])"
      R"(,"content_state":"source_readable","content_sha256":"$DOC","content_chars":7,"content":"# Demo\n"},)"
      R"({"name":"gone","source_root_ref":"@skillfs:gone","restore_ref":"@skillfs:gone/SKILL.md")"
      R"(,"projection":"unresolved","projection_reason":"skill_doc_unavailable","content_state":"unresolved")"
      R"(,"content_sha256":"","content_chars":0}]}})");
  EXPECT_EQ(snapshot_json_text(pack), golden);

  const Json value = snapshot_json_value(pack);
  // Json objects compare by name and value, not by order, so the next check looks at the order
  // itself: context_policy comes first here, while the text form starts with mode.
  EXPECT_EQ(value, Json::parse(golden)) << "the value holds the same members";
  EXPECT_TRUE(value.dump().starts_with(R"({"context_policy":{"dialogue_horizon_turns":8,"evidence_mode":)"))
      << "and lists them by name";
  std::set<std::string> keys;
  collect_keys(value, keys);
  // Whole names are compared, so relative_path and path_ref are allowed: they are relative to a
  // folder or a handle, while root_path and path would carry locations on disk.
  EXPECT_FALSE(keys.contains("root_path"));
  EXPECT_FALSE(keys.contains("path"));

  // Behind the pack: the read reference's text, the states and the artifacts.
  ASSERT_EQ(snapshot.skill_content_registry.size(), 2u);
  // The size is asserted before indexing, since a failed ASSERT leaves the test at once. Only the
  // guide counts: the script has a state as well, but materialized is not read, so its text is not
  // carried.
  ASSERT_EQ(snapshot.skill_content_registry[0].resource_contexts.size(), 1u);
  EXPECT_EQ(snapshot.skill_content_registry[0].resource_contexts[0].content, "guide")
      << "recorded as read with the file's current hash";
  ASSERT_EQ(snapshot.skill_resource_states.size(), 2u);
  // Converting the written form to Json sorts its members by name, so the expected strings are
  // alphabetical. The guide comes first although the script was put in first, and the script's
  // empty hash is left out rather than written as an empty string.
  EXPECT_EQ(infra::Json(infra::write_json(snapshot.skill_resource_states[0])).dump(),
            R"({"content_sha256":")" + infra::sha256_hex("guide") +
                R"(","resource_id":"demo:reference:guide.md","skill_name":"demo","status":"read","updated_at":5})");
  EXPECT_EQ(infra::Json(infra::write_json(snapshot.skill_resource_states[1])).dump(),
            R"({"resource_id":"demo:script:run.py","skill_name":"demo","status":"materialized","updated_at":7})");
}

TEST_F(RegistrySnapshots, PathsAreShownOnlyWhenNotWithheld) {
  const RegistrySnapshot snapshot = build_registry_snapshot_for_request(session, false, {}, "r1");
  ASSERT_EQ(snapshot.working_folders.size(), 4u);
  // Index 2 is m2 in id order; its path is shown as it was configured, not resolved against a
  // directory.
  EXPECT_EQ(snapshot.working_folders[2].root_path, "docs");
  ASSERT_EQ(snapshot.handle_roots.size(), 6u);
  EXPECT_EQ(snapshot.handle_roots[1].handle, "@folder:m1");
  EXPECT_EQ(snapshot.handle_roots[1].path, root / "mounted");
}

TEST(RegistryPacks, TheSelectionIsListedByNameWhateverTheScores) {
  RegistrySnapshot snapshot;
  // The higher score stands first here. The payload sorts by name and writes neither score nor
  // reasons, so alpha with 5 comes before review with 100.
  snapshot.turn_skill_selection = {{.name = "review", .score = 100}, {.name = "alpha", .score = 5}};
  EXPECT_EQ(snapshot_json_text(snapshot.payload().turn_skill_selection),
            R"({"selected":[{"name":"alpha"},{"name":"review"}]})");
}

TEST_F(RegistrySnapshots, ANewSessionStillDescribesItsPolicyFoldersAndRoots) {
  runtime::SessionState empty;
  empty.context_epoch_id = "ctx-r0-step2";
  empty.folder_mounts = session.folder_mounts;
  const std::string text = snapshot_json_text(build_registry_snapshot_for_request(empty, true, {}, "r1").payload());
  EXPECT_TRUE(text.starts_with(
      R"({"mode":"registry_v1","current_epoch_id":"ctx-r0-step2","skill_graph":{"loaded":[]},)"
      R"("loaded_skill_records":{"entries":[]},"turn_skill_selection":{"selected":[]},)"
      R"("step_skill_projection":{"projected_skill_docs":[],"omitted_loaded_skills":[]},"context_policy":)"))
      << text;
  // m0 and m1 both become roots from their mounts alone, as this session has no registered
  // handles; m2 and m3 still give none.
  EXPECT_TRUE(text.ends_with(R"("handle_roots":[{"handle":"@folder:m0","kind":"mounted_folder",)"
                             R"("recoverability":"durable_path"},{"handle":"@folder:m1","kind":"mounted_folder",)"
                             R"("recoverability":"durable_path"}],"skill_content_registry":{"entries":[]}})"))
      << text;
}

TEST_F(RegistrySnapshots, TheArtifactRegistryKeepsTheNewest24) {
  // 20 timed handles, two to a time stamp, 8 untimed ones and two images.
  const PathHandleKind kinds[] = {PathHandleKind::tool_output, PathHandleKind::upload, PathHandleKind::persistent_file};
  for (int i = 1; i <= 20; ++i) {
    const std::string handle = fmt::format("@h:{:02}", i);
    session.path_handles.insert_or_assign(handle, {.resolved_path = root / handle, .kind = kinds[i % 3], .readable = true});
    // Integer division pairs the stamps: 18 and 19 both get 1090, 16 and 17 both get 1080, while 1
    // stands alone at 1000 and 20 at 1100. By i % 3, 18 is a tool output and 19 an upload, 16 an
    // upload and 17 a persistent file, so rank decides inside each pair.
    session.path_handle_metadata.update(handle, [&](auto& e) { e.registered_at_ms = 1000 + (i / 2) * 10; });
  }
  // The file name is in upper case and still recognised as search data. These handles and the six
  // below get no metadata, so they sort behind the timed ones.
  for (const char* handle : {"@u:out1", "@u:out2"})
    session.path_handles.insert_or_assign(handle, {.resolved_path = root / "RESULTS.NDJSON", .kind = PathHandleKind::tool_output,
                                                   .readable = true});
  for (const char* handle : {"@u:up1", "@u:up2", "@u:up3"})
    session.path_handles.insert_or_assign(handle, {.resolved_path = root / "up", .kind = PathHandleKind::upload});
  for (const char* handle : {"@u:file1", "@u:file2", "@u:file3"})
    session.path_handles.insert_or_assign(handle, {.resolved_path = root / "file", .kind = PathHandleKind::persistent_file});
  // The map key does not show in the registry; image_ref serves as the handle. A generated image
  // ranks with tool outputs and an uploaded one with uploads.
  session.image_assets["a"] = {.image_ref = "img:gen", .original_source = "/tmp/gen.png", .origin_kind = "generated",
                               .provenance = infra::OrderedJson{{"model", "m"}}};
  session.image_assets["b"] = {.image_ref = "img:photo", .original_source = "/tmp/photo.png", .origin_kind = "upload"};

  const ArtifactRegistrySnapshot registry = artifact_registry_snapshot(session, true);
  // 28 handles and 2 images make 30 candidates, of which 24 are kept. Cut off are @u:up2, @u:up3,
  // img:photo and the three untimed files. The fixture's own handles are of other kinds and do not
  // count, not even as omitted.
  EXPECT_EQ(registry.omitted_count, 6u);
  std::vector<std::string> handles;
  for (const auto& artifact : registry.handles) handles.push_back(artifact.handle);
  ASSERT_EQ(handles.size(), 24u);
  EXPECT_EQ(std::vector(handles.begin(), handles.begin() + 5),
            (std::vector<std::string>{"@h:20", "@h:18", "@h:19", "@h:16", "@h:17"}))
      << "newest first; a tool output before an upload before a file of the same time";
  EXPECT_EQ(std::vector(handles.end() - 4, handles.end()),
            (std::vector<std::string>{"@u:out1", "@u:out2", "img:gen", "@u:up1"}))
      << "untimed handles after every timed one, by rank and then handle, beside the images";
  EXPECT_EQ(infra::Json(infra::write_json(registry.handles[20])).dump(),
            R"({"handle":"@u:out1","kind":"tool_output","recoverability":"durable_path","structured_data_source":)"
            R"({"kind":"search_results_ndjson","preferred_use":"Use this handle as a files read source or python.run )"
            R"(read argument for charts, tables, and statistics.","scope_note":"Returned rows are topk/sample unless )"
            R"(the trace or a later exact read proves full-corpus coverage."}})");
  EXPECT_EQ(infra::Json(infra::write_json(registry.handles[22])).dump(),
            R"({"handle":"img:gen","kind":"generated_image","provenance":{"model":"m"},"recoverability":"durable_path"})");
  EXPECT_EQ(artifact_registry_snapshot(session, false).handles[22].path, "/tmp/gen.png");
}

// The registry as a plain walk of every handle gives it: newest first, then
// by rank, then by handle, images beside them, 24 kept.
std::pair<std::vector<std::string>, std::size_t> registry_afresh(const runtime::SessionState& session) {
  // Holds time, rank, handle and a flag that is 0 for a handle and 1 for an image. It is built
  // anew from the session at each call, so nothing from an earlier step can affect it.
  std::vector<std::tuple<std::uint64_t, int, std::string, int>> all;
  for (const auto& [handle, entry] : session.path_handles) {
    const int rank = entry.kind == PathHandleKind::tool_output ? 2 : entry.kind == PathHandleKind::upload ? 1
                     : entry.kind == PathHandleKind::persistent_file ? 0 : -1;
    if (rank < 0) continue;
    // A handle can lack metadata, or have metadata without a time; both count as 0 and sort behind
    // the timed ones.
    auto metadata = session.path_handle_metadata.find(handle);
    all.emplace_back(metadata == session.path_handle_metadata.end() ? 0 : metadata->second.registered_at_ms.value_or(0),
                     rank, handle, 0);
  }
  for (const auto& [key, asset] : session.image_assets)
    all.emplace_back(0, asset.origin_kind == "generated" ? 2 : 1, asset.image_ref, 1);
  // b stands on the left for time and rank, which makes these two descending, while handle and
  // flag keep a on the left and ascend. So (1090, 2, @h:18) precedes (1090, 1, @h:19), and (0, 2,
  // @u:out1) precedes (0, 2, @u:out2).
  std::ranges::stable_sort(all, [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(a), std::get<3>(a)) <
           std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(b), std::get<3>(b));
  });
  std::vector<std::string> handles;
  for (std::size_t i = 0; i < all.size() && i < 24; ++i) handles.push_back(std::get<2>(all[i]));
  // The size is compared before subtracting, as 20 - 24 in an unsigned type would wrap to a huge
  // number.
  return {handles, all.size() > 24 ? all.size() - 24 : 0};
}

TEST_F(RegistrySnapshots, TheArtifactRegistryEqualsAFreshWalkAtEveryStepOfALongTurn) {
  std::mt19937 random(5);
  const PathHandleKind kinds[] = {PathHandleKind::tool_output, PathHandleKind::upload, PathHandleKind::persistent_file,
                                  PathHandleKind::mounted_folder};
  // A second session, copied before the image is added and not changed once the loop runs. It is
  // shown at steps 0, 23, 46 and so on, so a result carried over from the other session would
  // differ from the fresh walk.
  runtime::SessionState other = session;
  other.path_handles.insert_or_assign("@o:1", {.resolved_path = root / "o", .kind = PathHandleKind::upload});
  session.image_assets["a"] = {.image_ref = "img:gen", .original_source = "/tmp/gen.png", .origin_kind = "generated"};
  for (int step = 0; step < 400; ++step) {
    const std::string handle = fmt::format("@h:{}", random() % 120);
    switch (random() % 6) {
      case 0: session.path_handles.erase(handle); break;
      case 1: session.path_handle_metadata.erase(handle); break;  // untimed now
      case 2:
        // Only the time changes here, and drawing from 50 values makes ties and moves back in
        // time. The handle may be absent, in which case its metadata alone must not bring it into
        // the registry.
        session.path_handle_metadata.update(handle, [&](auto& e) { e.registered_at_ms = 1000 + random() % 50; });
        break;
      default:
        session.path_handles.insert_or_assign(handle, {.resolved_path = root / handle, .kind = kinds[random() % 4]});
        session.path_handle_metadata.update(handle, [&](auto& e) { e.registered_at_ms = 1000 + step; });
    }
    // This makes all handles untimed at once, at steps 0, 97, 194, 291 and 388, and leaves rank
    // and name to decide.
    if (step % 97 == 0) session.path_handle_metadata.clear();
    const runtime::SessionState& shown = step % 23 == 0 ? other : session;
    const ArtifactRegistrySnapshot registry = artifact_registry_snapshot(shown, true);
    std::vector<std::string> handles;
    for (const auto& artifact : registry.handles) handles.push_back(artifact.handle);
    const auto [want, omitted] = registry_afresh(shown);
    ASSERT_EQ(handles, want) << "step " << step;
    ASSERT_EQ(registry.omitted_count, omitted) << "step " << step;
  }
}

// The roots a plain walk over every handle lists, mounts aside.
std::vector<HandleRootSnapshot> roots_afresh(const runtime::SessionState& session, bool omit_paths) {
  std::vector<HandleRootSnapshot> roots;
  for (const auto& [handle, entry] : session.path_handles) {
    // Session and mounted folder handles count under any name, skill and workspace ones only under
    // their own prefix: a skill_workspace entry called @skillfs:3 is no root. The result keeps the
    // order of path_handles.
    const bool root = entry.kind == PathHandleKind::session || entry.kind == PathHandleKind::mounted_folder ||
                      (entry.kind == PathHandleKind::skill_workspace && handle.starts_with("@skillws:")) ||
                      (entry.kind == PathHandleKind::skill && handle.starts_with("@skillfs:"));
    if (!root) continue;
    roots.push_back({.handle = handle,
                     .kind = std::string(runtime::path_handle_kind_text(entry.kind)),
                     .path = omit_paths ? std::nullopt : std::optional(entry.resolved_path.string()),
                     .recoverability = entry.expires_with_turn ? "hot_handle" : "durable_path"});
  }
  return roots;
}

TEST_F(RegistrySnapshots, TheHandleRootsEqualAFreshWalkAtEveryStepOfALongTurn) {
  std::mt19937 random(11);
  const PathHandleKind kinds[] = {PathHandleKind::session, PathHandleKind::mounted_folder,
                                  PathHandleKind::skill_workspace, PathHandleKind::skill, PathHandleKind::tool_output};
  const std::string prefixes[] = {"@skillws:", "@skillfs:", "@h:"};
  // m1 has no handle, so its root would be in the tested list but not in the plain walk. Clearing
  // comes before the copy, so other has no mounts either.
  session.folder_mounts.clear();  // mounts are looked at on disk at every call, as before
  runtime::SessionState other = session;
  other.path_handles.insert_or_assign("@skillws:o", {.resolved_path = root / "o", .kind = PathHandleKind::skill_workspace});
  for (int step = 0; step < 500; ++step) {
    // Prefix and kind are drawn apart, so names and kinds often disagree and both halves of the
    // root rule are met.
    const std::string handle = fmt::format("{}{}", prefixes[random() % 3], random() % 40);
    switch (random() % 5) {
      case 0: session.path_handles.erase(handle); break;
      case 1:  // the same handle moved elsewhere or made to expire with the turn
        // For a handle already present, neither the number of handles nor their names change in
        // such a step, only path and recoverability, so a count alone could not tell that an
        // earlier list is out of date.
        session.path_handles.update(handle, [&](auto& entry) {
          entry.resolved_path = root / fmt::format("moved-{}", step);
          entry.expires_with_turn = !entry.expires_with_turn;
        });
        break;
      default:
        session.path_handles.insert_or_assign(
            handle, {.resolved_path = root / handle, .kind = kinds[random() % 5], .expires_with_turn = random() % 2 == 0});
    }
    if (step % 131 == 0) session.path_handles.clear();
    const runtime::SessionState& shown = step % 17 == 0 ? other : session;
    // The same state is asked for twice, first without and then with paths, so an answer made for
    // one setting must not be given for the other.
    for (const bool omit : {true, false})
      ASSERT_EQ(handle_root_snapshots(shown, omit), roots_afresh(shown, omit)) << "step " << step << " omit " << omit;
  }
}

TEST(RegistryDataSources, SearchDataIsRecognisedInReadableToolOutputsOnly) {
  struct Case {
    std::string handle;
    std::string path;
    PathHandleKind kind;
    bool readable;
    std::optional<std::string> expected;
  };
  // Path or handle alone can be enough: /x/data passes by its handle, whatever its case and outer
  // blanks, and RESULTS.NDJSON by its path. The name is also found after backslashes, which
  // std::filesystem does not split at on POSIX systems. The last three fail for one reason each:
  // not readable, an upload, and a file name that goes on after ndjson.
  const Case cases[] = {
      {"@tool_output:a", "/x/Run/RESULTS.NDJSON", PathHandleKind::tool_output, true, "search_results_ndjson"},
      {" @tool_output:Result_Files_Results_NDJSON ", "/x/data", PathHandleKind::tool_output, true,
       "search_results_ndjson"},
      {"@tool_output:b", "C:\\runs\\search_trace.json", PathHandleKind::tool_output, true, "search_trace_json"},
      {"@tool_output:search_trace_json_1", "/x/other.txt", PathHandleKind::tool_output, true, "search_trace_json"},
      {"@tool_output:results_ndjson", "/x/results.ndjson", PathHandleKind::tool_output, false, std::nullopt},
      {"@upload:results_ndjson", "/x/results.ndjson", PathHandleKind::upload, true, std::nullopt},
      {"@tool_output:c", "/x/results.ndjson.bak", PathHandleKind::tool_output, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto source = structured_search_data_source_snapshot(
        c.handle, {.resolved_path = c.path, .kind = c.kind, .readable = c.readable});
    EXPECT_EQ(source ? std::optional(source->kind) : std::nullopt, c.expected) << c.handle << " " << c.path;
  }
}

TEST_F(RegistrySnapshots, TheEstimateCountsThePackTheDocumentsAndTheReadTexts) {
  // The cached text is used instead of the 7 characters on disk, so 401 counts: 100 full groups of
  // four and one character left over, rounded up to 101.
  session.skill_doc_cache["demo"] = {.content = std::string(401, 'x')};
  const std::vector<llm::AnthropicMessage> messages{{"user", {llm::TextBlock{"@skill:demo"}}}};
  const RegistryBudgetEstimate estimate = estimate_registry_budget_for_request(session, true, messages, "r1");
  EXPECT_EQ(estimate.skill_doc_tokens, 101u);
  EXPECT_EQ(estimate.resource_tokens, 2u) << "\"guide\"";
  // The fixture's pack is 4430 characters, 401 of them the cached document.
  EXPECT_EQ(estimate.registry_tokens, 1008u);
  // The document is taken out of the pack so that it is not counted twice: 4430 - 401 = 4029,
  // which rounds up to 1008. Each part is rounded by itself, and 101 + 2 + 1008 gives 1111, where
  // rounding the sum of 4435 characters once would give 1109.
  EXPECT_EQ(estimate.total_tokens, 1111u);
}

}  // namespace
}  // namespace ostrel::skills
