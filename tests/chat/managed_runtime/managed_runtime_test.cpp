// The managed-runtime seam: the merged dependency list, the workspace runtime id,
// the managed-CPython lookup and the snapshot read from disk.
#include "chat/managed_runtime/managed_runtime.hpp"

#include <gtest/gtest.h>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat::managed_runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Follows a workspace from its path to the runtime files recorded for it. The path gives an id and
// a set of locations; the snapshot test writes files at those locations and reads them back
// through the snapshot and the status. Each workspace test makes its own temporary home, so
// folders made in one are not seen in another. The merge of dependency lists stands apart and
// needs no disk.
TEST(RuntimeDependencies, MergedListsAreCanonicalDeduplicatedAndSorted) {
  // `NumPy>=2` loses its bound and capitals and so merges with `numpy`. The two spellings of `pip
  // install rich` count as one entry but keep their spaces, as they are not a plain name.
  EXPECT_EQ(merge_dependency_lists({" pandas", "NumPy>=2", "", "pip install rich"}, {"numpy", "Pip Install Rich", "attrs"}),
            (std::vector<std::string>{"attrs", "numpy", "pandas", "pip install rich"}));
  EXPECT_TRUE(merge_dependency_lists({}, {" "}).empty());
}

TEST(WorkspaceRuntime, TheIdIsASlugAndAShortHashOfTheCanonicalPath) {
  test::TempHome home;
  const fs::path workspace = home.path() / "My Project (Q3)";
  const auto paths = workspace_runtime_paths(workspace);
  ASSERT_TRUE(paths) << paths.error();
  // `fs::canonical` throws for a missing folder, and the test makes none: the call above created
  // the workspace.
  const std::string canonical = fs::canonical(workspace).string();
  // `My Project (Q3)` becomes `my-project-q3`, with each run of other characters turned into one
  // hyphen and none left at the end. Twelve hex digits of the path's hash follow.
  EXPECT_EQ(paths->workspace_id, "my-project-q3-" + infra::sha256_hex(canonical).substr(0, 12));
  EXPECT_EQ(paths->state_root, home.user_data_root() / "runtime" / "workspaces" / paths->workspace_id);
  EXPECT_TRUE(fs::is_directory(paths->state_root / "envs") && fs::is_directory(paths->locks_dir));
  // A name with no usable character falls back to `workspace`.
  EXPECT_EQ(workspace_runtime_paths(home.path() / "!!!")->workspace_id.substr(0, 10), "workspace-");
  EXPECT_EQ(workspace_runtime_paths("").error(), "WORKSPACE_ROOT_REQUIRED");
}

TEST(WorkspaceRuntime, ManagedPythonIsFoundByVersionInsideTheRuntimeFolder) {
  test::TempHome home;
  const fs::path python_dir = home.user_data_root() / "runtime" / "python";
  EXPECT_EQ(managed_python_available("3.12"), false);
  fs::create_directories(python_dir / "cpython-3.12.4-linux-x86_64-gnu" / "bin");
  EXPECT_EQ(managed_python_available("3.12"), false);  // no interpreter inside
  test::write_text(python_dir / "cpython-3.12.4-linux-x86_64-gnu" / "bin" / "python", "");
  // A request for 3.12 is met by the 3.12.4 install.
  EXPECT_EQ(managed_python_available("3.12"), true);
  // `3.1` is a prefix of `3.12` as text but a different version.
  EXPECT_EQ(managed_python_available("3.1"), false);
  // A link that leads out of the install folder is never used.
  fs::create_directories(home.path() / "elsewhere" / "bin");
  test::write_text(home.path() / "elsewhere" / "bin" / "python", "");
  // The target does hold an interpreter, so the refusal comes from where the link leads.
  fs::create_directory_symlink(home.path() / "elsewhere", python_dir / "cpython-3.11-linux");
  EXPECT_EQ(managed_python_available("3.11"), false);
}

TEST(WorkspaceRuntime, TheSnapshotCarriesTheRecordedFilesAndFailsOnABrokenManifest) {
  test::TempHome home;
  const fs::path workspace = home.path() / "ws";
  const auto paths = workspace_runtime_paths(workspace);
  ASSERT_TRUE(paths);
  // With nothing recorded the snapshot still succeeds and has its full set of keys, the recorded
  // ones being null.
  auto empty = freeze_workspace(workspace);
  ASSERT_TRUE(empty) << empty.error();
  for (const char* key : {"active", "manifest", "requirements_in", "requirements_txt", "runtime_mode"})
    EXPECT_TRUE((*empty)[key].is_null()) << key;
  EXPECT_EQ((*empty)["workspace_id"], paths->workspace_id);
  EXPECT_EQ(empty->size(), 10u);

  test::write_text(paths->manifest_path, R"({"workspace_id":"w","workspace_path":"/ws","python_version":"3.12",
    "skill_dependencies":null,"updated_at":"t","extra":1})");
  test::write_text(paths->requirements_in_path, "pandas\n");
  test::write_text(paths->active_path, R"({"revision":"r"})");
  const auto frozen = freeze_workspace(workspace);
  ASSERT_FALSE(frozen) << "null is not a list";

  // Differs from the manifest above in the list alone. The snapshot fills the absent
  // `direct_dependencies` with an empty array and drops `extra`.
  test::write_text(paths->manifest_path, R"({"workspace_id":"w","workspace_path":"/ws","python_version":"3.12",
    "skill_dependencies":["a"],"updated_at":"t","extra":1})");
  const auto snapshot = freeze_workspace(workspace);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ((*snapshot)["manifest"], (Json{{"workspace_id", "w"}, {"workspace_path", "/ws"}, {"python_version", "3.12"},
                                           {"direct_dependencies", Json::array()}, {"skill_dependencies", {"a"}},
                                           {"updated_at", "t"}}));
  EXPECT_EQ((*snapshot)["requirements_in"], "pandas\n");
  EXPECT_EQ((*snapshot)["active"], (Json{{"revision", "r"}}));
  EXPECT_EQ((*snapshot)["runtime_mode"], "workspace_local");

  const auto status = workspace_status(workspace);
  ASSERT_TRUE(status) << status.error();
  // Records on disk are not enough: no environment was ever created here.
  EXPECT_EQ((*status)["workspace_env_ready"], false);
  EXPECT_EQ((*status)["manifest_path"], paths->manifest_path.string());
  EXPECT_FALSE(status->contains("requirements_txt_path"));
}

}  // namespace
}  // namespace ostrel::chat::managed_runtime
