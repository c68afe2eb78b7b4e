// The packaged uv and its runtime copy: the manifest checks, the copy made
// current, the wrapper, and where the packaged folder is looked for.
#include "runtime/runtime_manager/uv_bootstrap.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "infra/hashing.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Packages a short shell script as uv in a temporary home, lets the bootstrap copy it into the
// runtime folder, and checks the reported status, the copied files and the error texts. The
// fixture starts with a matching binary and manifest; the tests then damage either the runtime
// copy, which must be repaired, or the packaged side, which must fail without touching the copy.
// File identities taken before and after a call tell a replaced file from one left alone. Further
// tests cover the folder lookup, the file digest and the build's own packaged uv.
const std::string triple(runtime_target_triple);
// The tests compare the bytes and digest of this text. The version they expect, 0.9.1, comes from
// the manifest and not from the script.
const std::string packaged_uv = "#!/bin/sh\necho packaged uv\n";

// Content alone cannot show whether a file was copied again, since the new copy has the same
// bytes. A file put in place of another normally has a different inode.
struct FileId {
  ino_t inode = 0;
  mode_t mode = 0;
  bool operator==(const FileId&) const = default;
};

// A missing file gives zeros, which differ from the identity of a real file. The mask drops the
// file type and keeps the permission bits: 0100755 becomes 0755.
FileId id_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, static_cast<mode_t>(st.st_mode & 07777)};
}

// The digest is computed from the text passed in, so a manifest for any text other than the
// packaged one is well formed but does not match the binary.
Json manifest_for(const std::string& uv, const std::string& target = triple) {
  return Json{{"uv_version", "0.9.1"}, {"target_triple", target}, {"sha256", infra::sha256_hex(uv)},
              {"source", "test"}, {"built_at", "2026-01-01T00:00:00Z"}};
}

// The members are public because the change functions in the repair test reach them through a
// UvBootstrap reference, which protected access would not allow from a derived test class.
class UvBootstrap : public ::testing::Test {
 public:
  UvBootstrap() {
    home.set_env("OSTREL_RESOURCE_DIR", resources().string());
    // An empty value leaves the resource folder as the one place where the packaged build can be
    // found.
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    write_packaged(packaged_uv, manifest_for(packaged_uv));
  }
  fs::path resources() const { return home.path() / "resources"; }
  fs::path packaged_dir() const { return resources() / "runtime-bootstrap" / triple; }
  fs::path runtime_dir() const { return home.user_data_root() / "runtime" / "bin" / triple; }
  // Writes both files as given and does not check that they belong together, so the caller has to
  // pass a manifest made for the same text.
  void write_packaged(const std::string& uv, const Json& manifest) {
    test::write_text(packaged_dir() / "uv", uv);
    test::write_text(packaged_dir() / "manifest.json", manifest.dump(2));
  }
  // Not a plain query: each call runs the bootstrap and may install or repair files, so the order
  // of calls in a test matters.
  std::string status() {
    auto done = ensure_bootstrap();
    return done ? done->status : "error: " + done.error();
  }

  test::TempHome home;
};

TEST_F(UvBootstrap, AFreshRuntimeGetsTheCopyTheManifestAndTheWrapperThenStaysReady) {
  const auto first = ensure_bootstrap();
  ASSERT_TRUE(first) << first.error();
  // The result is compared as a whole, so an added, renamed or missing field fails here too.
  EXPECT_EQ(infra::write_json(*first),
            (infra::OrderedJson{{"status", "installed"},
                                {"target_triple", triple},
                                {"uv_path", (runtime_dir() / "uv").string()},
                                {"uvx_path", (runtime_dir() / "uvx").string()},
                                {"uv_version", "0.9.1"},
                                {"manifest_path", (runtime_dir() / "manifest.json").string()},
                                {"source_uv_path", (packaged_dir() / "uv").string()},
                                {"source_manifest_path", (packaged_dir() / "manifest.json").string()}}));
  EXPECT_EQ(test::read_text(runtime_dir() / "uv"), packaged_uv);
  EXPECT_EQ(test::read_text(runtime_dir() / "manifest.json"), test::read_text(packaged_dir() / "manifest.json"));
  // The wrapper finds uv through its own location, so it runs the copy beside it whatever the
  // working directory. Emptying CDPATH keeps cd from searching other folders or printing a path
  // into the result.
  EXPECT_EQ(test::read_text(runtime_dir() / "uvx"),
            "#!/bin/sh\nset -eu\nSCRIPT_DIR=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd)\n"
            "exec \"$SCRIPT_DIR/uv\" tool run \"$@\"\n");
  EXPECT_EQ(id_of(runtime_dir() / "uv").mode, 0755u);
  EXPECT_EQ(id_of(runtime_dir() / "uvx").mode, 0755u);

  const FileId uv = id_of(runtime_dir() / "uv"), uvx = id_of(runtime_dir() / "uvx"),
               manifest = id_of(runtime_dir() / "manifest.json");
  // A current copy is left alone: the same inodes and modes afterwards show that none of the three
  // files was replaced.
  EXPECT_EQ(status(), "ready");
  EXPECT_EQ(id_of(runtime_dir() / "uv"), uv);
  EXPECT_EQ(id_of(runtime_dir() / "uvx"), uvx);
  EXPECT_EQ(id_of(runtime_dir() / "manifest.json"), manifest);
}

TEST_F(UvBootstrap, ACopyThatIsNotCurrentIsReplacedAndAnEditedWrapperRewritten) {
  struct Case {
    std::string name;
    std::function<void(UvBootstrap&)> change;
    // True where uv itself must be copied again, false where rewriting the wrapper is enough.
    bool uv_copied;
  };
  const std::vector<Case> cases = {
      {"runtime manifest deleted", [](UvBootstrap& t) { fs::remove(t.runtime_dir() / "manifest.json"); }, true},
      {"runtime manifest names another build",
       [](UvBootstrap& t) { test::write_text(t.runtime_dir() / "manifest.json", manifest_for("older").dump()); }, true},
      {"runtime manifest unreadable",
       [](UvBootstrap& t) { test::write_text(t.runtime_dir() / "manifest.json", "{"); }, true},
      {"runtime uv edited", [](UvBootstrap& t) { test::write_text(t.runtime_dir() / "uv", "torn"); }, true},
      {"runtime uv deleted", [](UvBootstrap& t) { fs::remove(t.runtime_dir() / "uv"); }, true},
      {"wrapper edited", [](UvBootstrap& t) { test::write_text(t.runtime_dir() / "uvx", "#!/bin/sh\n"); }, false},
      {"wrapper deleted", [](UvBootstrap& t) { fs::remove(t.runtime_dir() / "uvx"); }, false},
  };
  // Every round installs from nothing, confirms that the copy is stable, applies one change and
  // expects one repair.
  for (const auto& c : cases) {
    ASSERT_EQ(status(), "installed") << c.name;
    ASSERT_EQ(status(), "ready") << c.name;
    c.change(*this);
    // Taken after the change, so that only the repair can alter it. For the deleted uv it is all
    // zeros, which any new copy differs from.
    const FileId before = id_of(runtime_dir() / "uv");
    // The status is "installed" even when only the wrapper was rewritten, so it does not say which
    // file was replaced.
    EXPECT_EQ(status(), "installed") << c.name;
    EXPECT_EQ(id_of(runtime_dir() / "uv") != before, c.uv_copied) << c.name;
    EXPECT_EQ(test::read_text(runtime_dir() / "uv"), packaged_uv) << c.name;
    EXPECT_EQ(test::read_text(runtime_dir() / "uvx"), uvx_wrapper_text()) << c.name;
    EXPECT_EQ(status(), "ready") << c.name;
    // Without this the next round would start with a current copy and its first call would answer
    // "ready".
    fs::remove_all(runtime_dir());
  }
}

TEST_F(UvBootstrap, ABadPackagedBuildFailsBeforeTheRuntimeCopyIsTouched) {
  Json upper = manifest_for(packaged_uv);
  std::string digest = upper["sha256"];
  // The digest stays the same number, only its letters change case, so this case shows that the
  // comparison is exact. The cast is needed because toupper is undefined for negative char values.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["sha256"] = digest;
  Json no_built_at = manifest_for(packaged_uv);
  no_built_at.erase("built_at");
  struct Case {
    std::string name;
    std::string manifest_text;
    std::string error;
  };
  // Each of the first four manifests has one thing wrong. The last is raw text because a Json
  // object cannot hold a key twice; its target and digest are wrong as well, yet the repeated key
  // is what gets reported, so parsing comes before those checks.
  const std::vector<Case> cases = {
      {"upper-case digest", upper.dump(),
       "RUNTIME_BOOTSTRAP_SHA_MISMATCH: expected " + digest + " got " + infra::sha256_hex(packaged_uv)},
      {"another build's digest", manifest_for("other").dump(),
       "RUNTIME_BOOTSTRAP_SHA_MISMATCH: expected " + infra::sha256_hex("other") + " got " +
           infra::sha256_hex(packaged_uv)},
      {"another target", manifest_for(packaged_uv, "x86_64-apple-darwin").dump(),
       "RUNTIME_BOOTSTRAP_TARGET_MISMATCH: manifest target 'x86_64-apple-darwin' != current '" + triple + "'"},
      {"no built_at", no_built_at.dump(), "missing field `built_at`"},
      {"a repeated key",
       R"({"uv_version":"1","uv_version":"2","target_triple":"t","sha256":"s","source":"s","built_at":"b"})",
       "duplicate field `uv_version`"},
  };
  // Installs a good copy first, so that there is something a failed call could damage.
  ASSERT_EQ(status(), "installed");
  const FileId uv = id_of(runtime_dir() / "uv");
  const std::string runtime_manifest = test::read_text(runtime_dir() / "manifest.json");
  for (const auto& c : cases) {
    test::write_text(packaged_dir() / "manifest.json", c.manifest_text);
    const auto failed = ensure_bootstrap();
    ASSERT_FALSE(failed) << c.name;
    // Looks for the text anywhere in the error, which leaves room for context around it.
    EXPECT_NE(failed.error().find(c.error), std::string::npos) << c.name << ": " << failed.error();
    EXPECT_EQ(id_of(runtime_dir() / "uv"), uv) << c.name;
    EXPECT_EQ(test::read_text(runtime_dir() / "manifest.json"), runtime_manifest) << c.name;
  }
  // The failed calls have given back their share of the activity count too.
  EXPECT_EQ(ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
}

TEST_F(UvBootstrap, ThePackagedFolderIsTheResourcesElseTheDevelopmentSourcesParents) {
  const fs::path dev_source = home.path() / "checkout" / "app";
  const fs::path dev_bootstrap = home.path() / "checkout" / "runtime-bootstrap" / triple;
  fs::create_directories(dev_source);
  test::write_text(dev_bootstrap / "uv", packaged_uv);
  test::write_text(dev_bootstrap / "manifest.json", manifest_for(packaged_uv).dump());
  home.set_env("OSTREL_DEV_SOURCE_DIR", dev_source.string());
  // Both folders are complete at this point, so the answer shows that the resource folder comes
  // first.
  EXPECT_EQ(*resolve_bundled_bootstrap_dir(), packaged_dir());

  fs::remove_all(resources());
  const auto dev = resolve_bundled_bootstrap_dir();
  ASSERT_TRUE(dev) << dev.error();
  // Normalized because the returned path may still contain steps such as ".."; the error texts
  // below are compared with the path as returned.
  EXPECT_EQ(dev->lexically_normal(), dev_bootstrap);
  EXPECT_EQ(status(), "installed");

  // The folder is still found without its manifest, so the error names the exact file that is
  // absent and not the folder.
  fs::remove(dev_bootstrap / "manifest.json");
  EXPECT_EQ(resolve_bundled_uv_manifest_path().error(),
            "RUNTIME_BOOTSTRAP_MISSING: bundled uv manifest not found at " + (*dev / "manifest.json").string());
  fs::remove(dev_bootstrap / "uv");
  EXPECT_EQ(resolve_bundled_uv_path().error(),
            "RUNTIME_BOOTSTRAP_MISSING: bundled uv binary not found at " + (*dev / "uv").string());
  // With the resource folder deleted and no development source, no place is left to look, and the
  // error names the target instead of a path.
  home.set_env("OSTREL_DEV_SOURCE_DIR", "");
  EXPECT_EQ(status(), "error: RUNTIME_BOOTSTRAP_MISSING: no bundled runtime-bootstrap directory found for " + triple);
}

TEST(Sha256File, TheDigestCoversEveryBlockInLowerCase) {
  test::TempHome home;
  // Sizes around a block of 8192 bytes: empty, exactly one block, one byte more, and three blocks
  // with 17 bytes over, 24593 in all. The last two end in a partly filled block, which must count
  // only for the bytes read.
  for (std::size_t size : {std::size_t{0}, std::size_t{8192}, std::size_t{8193}, std::size_t{3 * 8192 + 17}}) {
    std::string bytes(size, '\0');
    // The pattern includes zero bytes and values above 127, for example 255 at index 8, so the
    // file has to be read as binary data.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    test::write_text(home.path() / "blob", bytes);
    EXPECT_EQ(compute_sha256_hex(home.path() / "blob"), infra::sha256_hex(bytes)) << size;
  }
  // A missing file is an error and not the digest of empty input, which the size 0 case covers.
  EXPECT_FALSE(compute_sha256_hex(home.path() / "absent"));
}

TEST(PackagedUv, TheBuildsManifestMatchesItsUv) {
  // The resource folder beside the test program is the build's own.
  test::TempHome home;
  const auto manifest = read_bundled_uv_manifest();
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->target_triple, triple);
  // Hashes the real binary on disk, so a uv replaced without a new manifest fails here.
  EXPECT_EQ(compute_sha256_hex(*resolve_bundled_uv_path()), manifest->sha256);
}

}  // namespace
}  // namespace ostrel::runtime
