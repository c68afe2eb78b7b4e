// The per-skill records of the registry pack over skill folders on disk and a
// session's handles and caches: where the document comes from, what an
// unregistered source or workspace gives, which resource texts are carried,
// and the JSON of the records.
#include "skills/skill_content_snapshot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using runtime::PathHandleEntry;
using runtime::PathHandleKind;

// Each test gets its own folder with a document, one reference and one script, and an empty
// session. Nothing is registered up front: a test calls register_source or register_workspace when
// it needs the handle, so the unregistered case is the starting state.
class SkillContentSnapshots : public ::testing::Test {
 protected:
  SkillContentSnapshots() {
    test::write_text(dir / "SKILL.md", "# Demo ✓\n");
    test::write_text(dir / "references" / "guide.md", "guide v2");
    test::write_text(dir / "scripts" / "run.py", "print()");
  }
  ~SkillContentSnapshots() override { fs::remove_all(root); }

  void register_source() {
    session.path_handles.insert_or_assign("@skillfs:demo", {.resolved_path = dir, .kind = PathHandleKind::skill, .readable = true});
  }
  // The "ws" folder is never created. The workspace still counts as available once this handle is
  // in the session, so its state follows the handle and not the disk.
  void register_workspace() {
    session.path_handles.insert_or_assign("@skillws:demo", {
        .resolved_path = root / "ws", .kind = PathHandleKind::skill_workspace, .readable = true, .writable = true});
  }

  // Members are initialised in the order they are declared, so root has to stay above dir, which
  // is built from it.
  fs::path root = test::make_temp_dir();
  fs::path dir = root / "demo";
  runtime::SessionState session;
};

TEST_F(SkillContentSnapshots, TheDocumentComesFromTheCacheElseTheFolderElseIsUnresolved) {
  // With no cached document and no folder given, only the state is set and the other fields keep
  // their defaults.
  EXPECT_EQ(build_skill_doc_material(session, "demo", std::nullopt), SkillDocMaterial{.content_state = "unresolved"});
  const auto from_folder = build_skill_doc_material(session, "demo", dir);
  EXPECT_EQ(from_folder.content_state, "source_readable");
  EXPECT_EQ(from_folder.content, "# Demo ✓\n");
  // The length counts characters, not bytes: the check mark takes three bytes in UTF-8, so this
  // text is 11 bytes long but has 9 characters.
  EXPECT_EQ(from_folder.content_chars, 9u);
  EXPECT_EQ(from_folder.content_sha256, infra::sha256_hex("# Demo ✓\n"));

  // The folder is removed so that only the cache can answer. The cached entry is given no hash,
  // yet the record must carry the hash of the cached text.
  session.skill_doc_cache["demo"] = {.content = "cached"};
  fs::remove_all(dir);
  const auto cached = build_skill_doc_material(session, "demo", dir);
  EXPECT_EQ(cached.content_state, "loaded");
  EXPECT_EQ(cached.content_sha256, infra::sha256_hex("cached"));

  // The cache has to be emptied first, or it would answer before the folder is looked at. A
  // document that isn't valid UTF-8 is then treated like a missing one.
  session.skill_doc_cache.clear();
  test::write_text(dir / "SKILL.md", "bad \xff");
  EXPECT_EQ(build_skill_doc_material(session, "demo", dir).content_state, "unresolved");
  test::write_text(dir / "SKILL.md", "fine");
  // The document is readable again here, so the broken manifest alone makes the result unresolved.
  test::write_text(dir / "skill.manifest.json", "{broken");
  EXPECT_EQ(build_skill_doc_material(session, "demo", dir).content_state, "unresolved");
}

TEST_F(SkillContentSnapshots, AnUnregisteredSourceGivesUnresolvedRecordsWithoutFiles) {
  // The entry is stored under "demo" while the source is resolved as " demo ". The reference is
  // built from the trimmed name, but the record keeps the name with its spaces, so the lookup in
  // the cache misses.
  session.skill_doc_cache["demo"] = {.content = "cached"};
  const auto source = resolve_loaded_skill_source(session, " demo ");
  EXPECT_EQ(source.source_root_ref, "@skillfs:demo");
  // Without a source the workspace has no "ref" key at all, unlike the registered case, where the
  // reference is given even while the workspace is unresolved.
  EXPECT_EQ(infra::json_dump(infra::write_json(skill_activation_snapshot(session, source))),
            R"({"name":" demo ","source":"session","source_root_ref":"@skillfs:demo","source_state":"unresolved",)"
            R"("workspace":{"state":"unresolved"}})");
  const auto record = loaded_skill_record_snapshot(source);
  EXPECT_EQ(record.resource_count, 0u);
  EXPECT_EQ(record.content_state, "unresolved") << "the cache is keyed by the name as held";
  // A resource is named as read, but an unresolved source has no files to match it against, so no
  // context comes out.
  const auto content = build_skill_content_snapshot(session, source, {"demo:reference:guide.md"});
  EXPECT_TRUE(content.resources.empty());
  EXPECT_TRUE(content.resource_contexts.empty());
  // The comparison covers the whole object, so the payload must also leave out the keys for
  // content and resources when there is nothing to put in them.
  EXPECT_EQ(infra::Json(infra::write_json(content.payload())),
            (infra::Json{{"name", " demo "}, {"source_root_ref", "@skillfs:demo"}, {"restore_ref", "@skillfs:demo/SKILL.md"},
                         {"projection", "unresolved"}, {"projection_reason", "skill_doc_unavailable"},
                         {"content_state", "unresolved"}, {"content_sha256", ""}, {"content_chars", 0}}));
}

TEST_F(SkillContentSnapshots, ARegisteredSourceListsScriptsResourcesAndItsWorkspaceRef) {
  register_source();
  auto source = resolve_loaded_skill_source(session, "demo");
  // The workspace isn't registered yet, but its reference is already given and serves as the
  // script's default working folder. The script's id is the file name without its extension,
  // run.py giving "run", whereas its resource id keeps the full name, "demo:script:run.py".
  EXPECT_EQ(infra::json_dump(infra::write_json(skill_activation_snapshot(session, source))),
            R"({"name":"demo","source":"session","source_root_ref":"@skillfs:demo","source_state":"available",)"
            R"("workspace":{"state":"unresolved","ref":"@skillws:demo"},"runnable_scripts":[{"id":"run",)"
            R"("script_ref":"@skillfs:demo/scripts/run.py","runner":"python","default_cwd_ref":"@skillws:demo"}]})");
  // Registering after the source was resolved is enough, because the workspace is looked up in the
  // session when its snapshot is built.
  register_workspace();
  EXPECT_EQ(skill_workspace_snapshot(session, "demo", true).state, "available");
  EXPECT_EQ(infra::json_dump(infra::write_json(loaded_skill_record_snapshot(source))),
            R"({"name":"demo","source_root_ref":"@skillfs:demo","restore_ref":"@skillfs:demo/SKILL.md",)"
            R"("source_state":"available","content_state":"source_readable","content_sha256":")" +
                infra::sha256_hex("# Demo ✓\n") + R"(","content_chars":9,"resource_count":3})");
  // No resource was read, so the payload carries the full document and lists the three resources
  // without needing any of their texts.
  const auto payload = build_skill_content_snapshot(session, source, {}).payload();
  EXPECT_EQ(payload.projection, "skill_doc_full_text");
  EXPECT_EQ(payload.resources.size(), 3u);
  EXPECT_EQ(payload.content, "# Demo ✓\n");
}

TEST_F(SkillContentSnapshots, ReadResourceTextsFollowTheFileAsItIsNow) {
  register_source();
  const std::set<std::string> read{"demo:reference:guide.md", "demo:script:run.py"};
  // A stale cached text (read before the file changed) gives way to the file.
  session.skill_resource_content_cache["demo:reference:guide.md"] = {
      .content = "guide v1", .content_sha256 = infra::sha256_hex("guide v1"), .content_chars = 8};
  // The cached hash is that of "guide v1" while the file now holds "guide v2", so the file wins.
  // The script was never cached and is read from disk. The checks below rely on the order,
  // reference before script.
  auto contexts = build_skill_content_snapshot(session, resolve_loaded_skill_source(session, "demo"), read).resource_contexts;
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_EQ(contexts[0].resource_id, "demo:reference:guide.md");
  EXPECT_EQ(contexts[0].content, "guide v2");
  EXPECT_EQ(contexts[0].projection, "full_text");
  EXPECT_EQ(contexts[1].content, "print()");

  // A cached text whose hash matches is taken as it is.
  session.skill_resource_content_cache["demo:reference:guide.md"] = {
      .content = "cached guide", .content_sha256 = infra::sha256_hex("guide v2"), .content_chars = 12};
  // The cached text differs from the file on purpose while its hash is the file's. Getting "cached
  // guide" back shows that the hash decides and that the text itself isn't compared.
  contexts = build_skill_content_snapshot(session, resolve_loaded_skill_source(session, "demo"), read).resource_contexts;
  EXPECT_EQ(contexts[0].content, "cached guide");

  // A file changed after the inventory hashed it, or not UTF-8, gives no context.
  auto source = resolve_loaded_skill_source(session, "demo");
  // The source above must be resolved before the files are rewritten, so that its inventory still
  // holds the old hashes. The cache is cleared because its entry carries the hash of "guide v2",
  // which that inventory also holds, and could still be served.
  session.skill_resource_content_cache.clear();
  test::write_text(dir / "references" / "guide.md", "guide v3");
  test::write_text(dir / "scripts" / "run.py", "\xff");
  EXPECT_TRUE(build_skill_content_snapshot(session, source, read).resource_contexts.empty());
}

}  // namespace
}  // namespace ostrel::skills
