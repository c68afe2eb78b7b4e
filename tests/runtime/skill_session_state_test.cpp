/*
 * Covers what a session remembers about its skills: which resources were read or materialized, how
 * that is forgotten when a skill's content changes or the skill is unloaded, and how script paths
 * become ids. The mark functions fill a map that the read check consults, while invalidating and
 * unloading remove entries across several maps of the same SessionState and report whether
 * anything was removed. The id tests need no session, since they work on path text alone.
 */
#include "runtime/skill_session_state.hpp"

#include <gtest/gtest.h>

#include "runtime/path_handles.hpp"
#include "runtime/skill_script_ids.hpp"

namespace {

using namespace ostrel::runtime;

TEST(SkillResourceMarks, TrimmedAndBlankOnesIgnored) {
  SessionState state;
  // A blank hash or a blank skill name makes the call do nothing, so no half-filled record is
  // stored.
  mark_skill_resource_read(state, "pdf", "pdf:reference:a.md", "   ", 1);
  mark_skill_resource_read(state, " ", "pdf:reference:a.md", "abc", 1);
  EXPECT_TRUE(state.skill_resource_states.empty());

  mark_skill_resource_read(state, "  pdf ", " pdf:reference:a.md\t", " abc ", 7);
  ASSERT_EQ(state.skill_resource_states.size(), 1u);
  const auto& [key, resource] = *state.skill_resource_states.begin();
  // The key joins the trimmed skill and resource id with "::". The resource id has single colons
  // of its own, so the key must not be split at the first ":".
  EXPECT_EQ(key, "pdf::pdf:reference:a.md");
  EXPECT_EQ(resource, (SkillResourceState{"pdf", "pdf:reference:a.md", SkillResourceStateStatus::read, "abc", 7}));
}

TEST(SkillResourceMarks, ReadCheckFollowsStatusAndHash) {
  SessionState state;
  mark_skill_resource_read(state, "pdf", "r1", "abc", 1);
  struct Case {
    std::optional<std::string_view> expected;
    bool read;
  };
  // With no expected hash, or a blank one, any recorded read will do. Otherwise the trimmed hash
  // must match exactly, including case.
  const Case cases[] = {{std::nullopt, true}, {"   ", true}, {" abc ", true}, {"ABC", false}, {"abd", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(skill_resource_is_read(state, " pdf ", "r1", c.expected), c.read) << c.expected.value_or("<none>");
  }
  EXPECT_FALSE(skill_resource_is_read(state, "pdf", "r2", std::nullopt));

  // Both marks share one key, so this replaces the read entry. A materialized resource no longer
  // counts as read, even when no hash is asked for.
  mark_skill_resource_materialized(state, "pdf", "r1", "abc", 2);
  ASSERT_EQ(state.skill_resource_states.size(), 1u);
  EXPECT_EQ(state.skill_resource_states.begin()->second.status, SkillResourceStateStatus::materialized);
  EXPECT_FALSE(skill_resource_is_read(state, "pdf", "r1", std::nullopt));
}

TEST(SkillContentInvalidation, RemovesOnlyTheNamedSkillsEntries) {
  SessionState state;
  // The second name begins with the first, so matching on the bare prefix "pdf" would wrongly
  // remove the entries of pdfx as well.
  state.skills.loaded_skills = {"pdf", "pdfx"};
  state.skill_doc_cache["pdf"] = {};
  state.skill_doc_cache["pdfx"] = {};
  state.skill_resource_content_cache["pdf:reference:a.md"] = {};
  state.skill_resource_content_cache["pdfx:reference:a.md"] = {};
  // Content keys belong to a skill when they start with its name and a colon; this one has no
  // colon and stays.
  state.skill_resource_content_cache["pdf"] = {};
  mark_skill_resource_read(state, "pdf", "r", "h", 1);
  mark_skill_resource_read(state, "pdfx", "r", "h", 1);

  EXPECT_TRUE(invalidate_skill_content_state(state, "pdf"));
  EXPECT_EQ(state.skill_doc_cache.count("pdf"), 0u);
  EXPECT_EQ(state.skill_doc_cache.count("pdfx"), 1u);
  EXPECT_EQ(state.skill_resource_content_cache.size(), 2u);
  EXPECT_TRUE(state.skill_resource_content_cache.contains("pdfx:reference:a.md"));
  EXPECT_TRUE(state.skill_resource_content_cache.contains("pdf"));
  EXPECT_EQ(state.skill_resource_states.size(), 1u);
  // Invalidation clears cached content only, so the skill stays loaded. With nothing left to
  // remove, the second call returns false.
  EXPECT_TRUE(state.skills.is_loaded("pdf"));
  EXPECT_FALSE(invalidate_skill_content_state(state, "pdf"));
}

TEST(SkillUnload, RemovesTheSkillItsCachesAndSkillHandles) {
  SessionState state;
  // The leading space is deliberate: the loaded set, active skill and document cache use the name
  // exactly as given, while handles are matched by the trimmed name.
  state.skills.loaded_skills = {" pdf", "docx"};
  ASSERT_TRUE(state.skills.set_active(" pdf"));
  state.skill_doc_cache[" pdf"] = {};
  mark_skill_resource_read(state, "pdf", "r", "h", 1);
  mark_skill_resource_read(state, "docx", "r", "h", 1);
  PathHandleEntry folder{"/skills/pdf", PathHandleKind::skill, true, false, false};
  // The first five tokens go with the unloaded skill: two name pdf, and three carry no skill name
  // but are removed too. The docx handle has to stay.
  for (const char* token : {"@skillfs:pdf", "@skillws:pdf", "@skill", "@script_dir", "@skill_workspace",
                            "@skillfs:docx"}) {
    state.path_handles.insert_or_assign(token, folder);
    // Metadata is stored under the same token and has to go together with its handle, or it would
    // be left without an owner.
    state.path_handle_metadata.insert_or_assign(token, PathHandleMetadata{"text/plain", {}, {}, {}, {}});
  }

  EXPECT_TRUE(unload_skill_owned_state(state, " pdf"));
  EXPECT_EQ(state.skills.loaded_skills, (std::set<std::string>{"docx"}));
  EXPECT_EQ(state.skills.active_skill, std::nullopt);
  EXPECT_TRUE(state.skill_doc_cache.empty());
  // Resource states are keyed by the trimmed name, so " pdf" does not match them.
  EXPECT_EQ(state.skill_resource_states.size(), 2u);
  EXPECT_EQ(state.path_handles.size(), 1u);
  EXPECT_TRUE(state.path_handles.contains("@skillfs:docx"));
  EXPECT_EQ(state.path_handle_metadata.size(), 1u);

  // Not loaded, but its source handle is still registered.
  state.path_handles.insert_or_assign("@skillfs:docx", folder);
  // With no loaded skill, the handle and the docx resource state are what is left to remove, and
  // that is enough for a true result. The repeat finds nothing and returns false.
  state.skills.loaded_skills.clear();
  EXPECT_TRUE(unload_skill_owned_state(state, "docx"));
  EXPECT_TRUE(state.path_handles.empty());
  EXPECT_TRUE(state.skill_resource_states.count("pdf::r"));
  EXPECT_FALSE(state.skill_resource_states.count("docx::r"));
  EXPECT_FALSE(unload_skill_owned_state(state, "docx"));
}

TEST(SkillScriptIds, BaseIdsAndRunnerKinds) {
  struct Case {
    const char* path;
    const char* id;
  };
  // The scripts/ prefix and the last extension are dropped, so Make-PDF.v2.js keeps its v2. In
  // ".py" the leading dot starts a name, not an extension, which leaves "py". A name with no ASCII
  // letters or digits becomes "script", and folders other than scripts stay in the id.
  const Case cases[] = {{"scripts/convert.py", "convert"},
                        {"  /scripts/Sub Dir/Make-PDF.v2.js ", "sub_dir_make_pdf_v2"},
                        {"scripts/__init__.py", "init"},
                        {"scripts/.py", "py"},
                        {"scripts/—.py", "script"},
                        {"tools/x.py", "tools_x"}};
  for (const auto& c : cases) EXPECT_EQ(skill_script_id_from_relative_path(c.path), c.id) << c.path;

  EXPECT_EQ(skill_script_runner_kind_from_path("scripts/a.PY"), SkillScriptRunnerKind::python);
  EXPECT_EQ(skill_script_runner_kind_from_path("scripts/a.cjs"), SkillScriptRunnerKind::node);
  // Extensions are compared in lower case, and the message shows them that way too. A path with no
  // extension gets a different message.
  EXPECT_EQ(skill_script_runner_kind_from_path("scripts/a.SH").error(),
            "SKILL_SCRIPT_UNSUPPORTED_EXTENSION: run_script supports .js, .mjs, .cjs, and .py files, got .sh");
  EXPECT_EQ(skill_script_runner_kind_from_path("scripts/a").error(),
            "SKILL_SCRIPT_UNSUPPORTED_EXTENSION: run_script requires .js, .mjs, .cjs, or .py");
}

TEST(SkillScriptIds, CollisionsTakeExtensionsThenNumbers) {
  using R = SkillScriptRunnerKind;
  struct Case {
    std::vector<std::string> paths;
    std::vector<SkillRunnableScript> scripts;
  };
  // When base ids collide, every script in the group takes its extension, not just the later ones.
  // Numbers follow only if that still clashes: Run.PY and run.py both give run_py, so the second
  // becomes run_py_2.
  const Case cases[] = {
      {{"scripts/convert.py"}, {{"convert", "scripts/convert.py", R::python}}},
      {{"scripts/convert.js", "scripts/convert.py"},
       {{"convert_js", "scripts/convert.js", R::node}, {"convert_py", "scripts/convert.py", R::python}}},
      {{"scripts/Run.PY", "scripts/run.py"},
       {{"run_py", "scripts/Run.PY", R::python}, {"run_py_2", "scripts/run.py", R::python}}},
      // A path without a runner takes no id but still counts for the base id.
      {{"scripts/tool.py", "scripts/tool.sh"}, {{"tool_py", "scripts/tool.py", R::python}}},
  };
  // Ids are handed out in the order of the paths, so a different order could move the _2 to
  // another script.
  for (const auto& c : cases) EXPECT_EQ(assign_runnable_script_ids(c.paths), c.scripts) << c.paths.front();
}

}  // namespace
