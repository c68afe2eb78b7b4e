#include "runtime/script_provenance.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;

using ostrel::test::write_text;

class ScriptProvenance : public ::testing::Test {
 protected:
  // Canonical, so expectations compare with keys (the temp folder may sit behind a link).
  fs::path root = fs::canonical(ostrel::test::make_temp_dir());
  SessionState state;

  void TearDown() override { fs::remove_all(root); }
};

TEST_F(ScriptProvenance, KeysResolveExistingPartsAndKeepTheMissingRest) {
  write_text(root / "w/x/keep.txt", "");
  write_text(root / "w/run.py", "print(1)\n");
  fs::create_directory_symlink(root / "w", root / "link");

  struct Case {
    fs::path given;
    fs::path key;
  };
  const Case cases[] = {
      {root / "w/x/../run.py", root / "w/run.py"},
      {root / "link/run.py", root / "w/run.py"},
      {root / "w/new/deeper/tool.py", root / "w/new/deeper/tool.py"},
      {root / "link/new/tool.py", root / "w/new/tool.py"},
      {root / "./w/./run.py", root / "w/run.py"},
      // ".." inside a missing part cannot be resolved: the path as given.
      {root / "w/missing/../tool.py", root / "w/missing/../tool.py"},
  };
  for (const auto& c : cases) {
    auto key = normalize_script_provenance_key(c.given);
    ASSERT_TRUE(key.has_value()) << c.given << ": " << key.error();
    EXPECT_EQ(*key, c.key.string()) << c.given;
  }

  auto relative = normalize_script_provenance_key("scripts/run.py");
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "script provenance path 'scripts/run.py' must be absolute");
}

TEST_F(ScriptProvenance, PythonCheckLooksAtTheExtensionOnly) {
  struct Case {
    const char* path;
    bool python;
  };
  const Case cases[] = {{"/w/run.py", true},   {"/w/RUN.Py", true},  {"/w/run.PY", true},
                        {"/w/run.pyw", false}, {"/w/.py", false},    {"/w/run", false},
                        {"/w/run.", false},    {"/w/a.py/", true},   {"/w/x.p", false},
                        {"/w/py", false},      {"/w/.x.py", true},   {"/w/notes.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(is_python_script_path(c.path), c.python) << c.path;
}

TEST_F(ScriptProvenance, HashesTheWholeFileAcrossBlocks) {
  std::string content(8192 * 2 + 17, 'q');
  content[8192] = 'Z';
  write_text(root / "big.py", content);
  EXPECT_EQ(compute_file_sha256_hex(root / "big.py"), ostrel::infra::sha256_hex(content));
  auto missing = compute_file_sha256_hex(root / "absent.py");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
  // A script a run made huge is not read to its end.
  auto planted = ostrel::test::plant_sparse_file(root, "huge.py");
  ASSERT_TRUE(planted) << planted.error();
  auto huge = compute_file_sha256_hex(root / "huge.py");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "larger than the 256 MiB limit");
}

TEST_F(ScriptProvenance, UpsertStoresUnderTheKeyAndReplacesWhole) {
  ostrel::infra::set_clock_for_tests([] { return ostrel::infra::SystemTime(std::chrono::milliseconds(1234)); });
  write_text(root / "w/RUN.Py", "a = 1\n");
  fs::create_directory_symlink(root / "w", root / "link");

  auto first = upsert_script_provenance_with_origin(state, root / "link/RUN.Py",
                                                     SessionScriptProvenanceKind::user_uploaded, "  ",
                                                     PathHandleKind::upload, true);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->path, (root / "w/RUN.Py").string());
  EXPECT_EQ(first->content_sha256, ostrel::infra::sha256_hex("a = 1\n"));
  EXPECT_EQ(first->updated_at, 1234u);
  EXPECT_EQ(first->derived_from, std::nullopt);
  ASSERT_EQ(state.script_provenance.count(first->path), 1u);

  write_text(root / "w/RUN.Py", "a = 2\n");
  auto second = upsert_script_provenance_with_origin(state, root / "w/RUN.Py",
                                                      SessionScriptProvenanceKind::agent_authored,
                                                      "  /src/orig.py ", std::nullopt, false);
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(state.script_provenance.size(), 1u);
  const auto& stored = state.script_provenance.begin()->second;
  EXPECT_EQ(stored, *second);
  EXPECT_EQ(stored.kind, SessionScriptProvenanceKind::agent_authored);
  EXPECT_FALSE(stored.has_untrusted_origin);
  EXPECT_EQ(stored.source_handle_kind, std::nullopt);
  EXPECT_EQ(stored.derived_from, "/src/orig.py");
  EXPECT_EQ(stored.content_sha256, ostrel::infra::sha256_hex("a = 2\n"));
  EXPECT_EQ(get_script_provenance(state, root / "link/../w/RUN.Py"), stored);
  ostrel::infra::set_clock_for_tests({});
}

TEST_F(ScriptProvenance, FailedUpsertsStoreNothing) {
  write_text(root / "notes.txt", "x");
  auto not_python = upsert_script_provenance_with_origin(state, root / "notes.txt",
                                                          SessionScriptProvenanceKind::unknown, std::nullopt,
                                                          std::nullopt, false);
  ASSERT_FALSE(not_python.has_value());
  EXPECT_EQ(not_python.error(),
            "script provenance only supports python files, got '" + (root / "notes.txt").string() + "'");

  auto missing = upsert_script_provenance_with_origin(state, root / "gone.py", SessionScriptProvenanceKind::unknown,
                                                       std::nullopt, std::nullopt, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto relative = upsert_script_provenance_with_origin(state, "rel/x.py", SessionScriptProvenanceKind::unknown,
                                                        std::nullopt, std::nullopt, false);
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "script provenance path 'rel/x.py' must be absolute");
  EXPECT_TRUE(state.script_provenance.empty());
}

TEST_F(ScriptProvenance, RemovalsMatchWholeComponents) {
  for (const char* name : {"skills/a/x.py", "skills/a/scripts/x.py", "skills/ab/x.py", "other.py"}) {
    write_text(root / name, name);
    ASSERT_TRUE(upsert_script_provenance_with_origin(state, root / name, SessionScriptProvenanceKind::unknown,
                                                     std::nullopt, std::nullopt, false));
  }
  EXPECT_EQ(remove_script_provenance_under(state, root / "skills/a"), 2u);
  EXPECT_EQ(state.script_provenance.size(), 2u);
  EXPECT_TRUE(state.script_provenance.contains((root / "skills/ab/x.py").string()));
  EXPECT_EQ(remove_script_provenance_under(state, "relative/dir"), 0u);

  EXPECT_TRUE(remove_script_provenance(state, root / "skills/../other.py"));
  EXPECT_FALSE(remove_script_provenance(state, root / "other.py"));
  EXPECT_FALSE(remove_script_provenance(state, "other.py"));
  EXPECT_EQ(state.script_provenance.size(), 1u);
}

}  // namespace
