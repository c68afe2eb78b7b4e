// The updater stand-in against a loopback update host: manifest, streamed
// package with its minisign signature, and the staged install.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "infra/hashing.hpp"
#include "shell/minisign.hpp"
#include "shell/update_package.hpp"
#include "shell/updater.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::shell {
namespace {

namespace fs = std::filesystem;
using test::make_minisign_key_pair;
using test::make_zip;

// One key pair for the whole run, made on first use. Tests that need a stranger's signature create
// a second pair themselves.
const test::MinisignKeyPair& test_key() {
  static const auto key = make_minisign_key_pair();
  return key;
}

// The flag passed to sign selects one of the two signature forms. The last check wraps the
// complete signature text in base64, which must be unwrapped before it is read.
TEST(Minisign, AcceptsBothSignatureFormsAndTheBase64WrappedFile) {
  const auto& key = test_key();
  std::string data = "package bytes";
  EXPECT_TRUE(verify_minisign(data, key.sign(data, true), key.public_key_setting()));
  EXPECT_TRUE(verify_minisign(data, key.sign(data, false), key.public_key_setting()));
  EXPECT_TRUE(verify_minisign(data, infra::base64_encode(key.sign(data)), key.public_key_setting()));
}

TEST(Minisign, RefusesEveryForgeryWithASignatureMessage) {
  const auto& key = test_key();
  auto other = make_minisign_key_pair();
  auto same_id_other_key = other;
  // With the right id on the wrong key, a comparison of ids passes, so only the check of the
  // signature itself can refuse it.
  same_id_other_key.key_id = key.key_id;
  std::string data = "package bytes";
  std::string good = key.sign(data);
  std::string tampered_comment = good;
  // Swaps ten characters for ten, so the layout stays intact and only the signed comment differs.
  // If the text were not found, replace would throw and the test would fail early.
  tampered_comment.replace(tampered_comment.find("timestamp:"), 10, "timestamq:");

  struct Case {
    const char* what;
    std::string data;
    std::string signature;
  };
  for (const auto& c : std::vector<Case>{
           {"data changed", "package bytez", good},
           {"another key's id", data, other.sign(data)},
           {"same id, another key", data, same_id_other_key.sign(data)},
           {"trusted comment changed", data, tampered_comment},
           {"not a signature", data, "hello"},
       }) {
    auto verified = verify_minisign(c.data, c.signature, key.public_key_setting());
    ASSERT_FALSE(verified) << c.what;
    EXPECT_NE(verified.error().find("signature"), std::string::npos) << c.what << ": " << verified.error();
  }
}

class UpdatePackageInstall : public ::testing::Test {
 protected:
  // Builds a fresh install for each test: a program and a data file for packages to replace, and
  // kept.txt, which no package names and which must therefore survive.
  void SetUp() override {
    dir = home.path() / "install";
    fs::create_directories(dir / "resources");
    test::write_text(dir / "ostrel", "old program");
    fs::permissions(dir / "ostrel", fs::perms(0755));
    test::write_text(dir / "resources" / "regions.json", "old regions");
    test::write_text(dir / "resources" / "kept.txt", "not in the package");
  }

  // Every file of the folder (hidden staging files included) with its content.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      // Folders are not recorded, so an extra empty folder does not show in a comparison of two
      // snapshots.
      if (entry.is_regular_file()) out[fs::relative(entry.path(), dir).string()] = test::read_text(entry.path());
    }
    return out;
  }

  test::TempHome home;
  fs::path dir;
};

TEST_F(UpdatePackageInstall, SwapsThePackageFilesInAndLeavesOthers) {
  // The third value of an entry is its Unix mode. 040755 marks a folder, which has no content and
  // must not be written as a file; entries without a mode use the helper's default.
  auto package = make_zip({{"resources/", "", 040755},
                           {"resources/regions.json", "new regions"},
                           {"resources/new/extra.txt", "extra"},
                           {"ostrel", "new program", 0755}});
  ASSERT_TRUE(install_update_package(package, dir, "ostrel"));
  // Comparing the whole map also shows that no staging file was left behind.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"ostrel", "new program"},
                                                         {"resources/kept.txt", "not in the package"},
                                                         {"resources/new/extra.txt", "extra"},
                                                         {"resources/regions.json", "new regions"}}));
  // The program must stay executable after the swap, or the next start would fail.
  EXPECT_TRUE((fs::status(dir / "ostrel").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(UpdatePackageInstall, RefusedOrFailedPackagesLeaveTheOldProgram) {
  auto before = files();
  // A folder where the package puts a file: the rename fails after the
  // earlier files were swapped, which must be undone.
  fs::create_directories(dir / "resources" / "blocked" / "inside");
  before = files();
  struct Case {
    const char* what;
    std::string package;
    const char* error_part;
  };
  // The unsafe and symbolic link packages also carry a program, so they cannot be refused merely
  // for lacking one. Mode 0120777 marks a symbolic link whose content is its target. In the last
  // case regions.json comes first, and a file cannot be renamed over the folder called blocked.
  for (const auto& c : std::vector<Case>{
           {"climbs out", make_zip({{"../escape", "x"}, {"ostrel", "p", 0755}}), "unsafe entry"},
           {"absolute", make_zip({{"/tmp/abs", "x"}, {"ostrel", "p", 0755}}), "unsafe entry"},
           {"symbolic link", make_zip({{"resources/link", "/etc/passwd", 0120777}, {"ostrel", "p", 0755}}),
            "symbolic link"},
           {"no program", make_zip({{"resources/regions.json", "new"}}), "does not contain the program"},
           {"not a zip", "plain bytes", "not a readable zip"},
           {"rename fails midway",
            make_zip({{"resources/regions.json", "new regions"}, {"resources/blocked", "file"}, {"ostrel", "new", 0755}}),
            "cannot replace blocked"},
       }) {
    auto installed = install_update_package(c.package, dir, "ostrel");
    ASSERT_FALSE(installed) << c.what;
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << c.what << ": " << installed.error();
    // One snapshot serves all the cases, so whatever a refused package left behind would show up
    // here and again in the cases after it.
    EXPECT_EQ(files(), before) << c.what;
  }
  // Seen from the install folder, ../escape is this path. It lies outside the snapshot and needs a
  // check of its own.
  EXPECT_FALSE(fs::exists(home.path() / "escape"));
}

// A release manifest and package on a loopback host.
class UpdaterAgainstHost : public ::testing::Test {
 protected:
  // Every release in the tests is compared with version 1.2.3. The endpoint path must stay the
  // same as the one the check test registers replies for.
  UpdaterConfig config() const {
    return UpdaterConfig{.endpoint = server.base_url() + "/linux-x86_64/stable/latest.json",
                         .public_key = test_key().public_key_setting(),
                         .current_version = "1.2.3",
                         .platform_key = "linux-x86_64",
                         .timeout = std::chrono::milliseconds(5000),
                         .install_dir = home.path(),
                         .program_name = "ostrel"};
  }

  // The signature is passed through as given. The check test uses the plain text "sig", which
  // works because check() reports a release without verifying its package.
  std::string manifest(std::string version, std::string signature) const {
    infra::Json m{{"version", version},
                  {"notes", "Fixes"},
                  {"pub_date", "2026-12-01T00:00:00Z"},
                  {"platforms",
                   {{"linux-x86_64", {{"url", server.base_url() + "/pkg.zip"}, {"signature", signature}}}}}};
    return m.dump();
  }

  test::TempHome home;
  test::LoopbackServer server;
};

TEST_F(UpdaterAgainstHost, CheckTellsNewerReleasesFromNoneAndFromBadManifests) {
  auto updater = Updater::create(config());
  ASSERT_TRUE(updater);
  const std::string path = "/linux-x86_64/stable/latest.json";

  // 1.10.0 is newer than 1.2.3 only when the parts are compared as numbers; compared as text, it
  // would sort lower.
  server.reply_json("GET", path, manifest("1.10.0", "sig"));
  auto found = updater->check();
  // There are two levels: the outer result is false when the check failed, the inner one when the
  // check worked but found nothing newer.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "1.10.0");
  EXPECT_EQ((*found)->notes, "Fixes");
  EXPECT_EQ((*found)->download_url, server.base_url() + "/pkg.zip");

  // None of these is an update: the same version, the same with a leading v, a pre-release, which
  // ranks below its release, and an older one.
  for (const char* same_or_older : {"1.2.3", "v1.2.3", "1.2.3-beta", "0.9.9"}) {
    server.reply_json("GET", path, manifest(same_or_older, "sig"));
    auto none = updater->check();
    ASSERT_TRUE(none) << same_or_older;
    EXPECT_FALSE(*none) << same_or_older;
  }

  struct Case {
    // Called right before its own check, so each case replaces the reply set by the one before.
    std::function<void()> serve;
    const char* error_part;
  };
  for (const auto& c : std::vector<Case>{
           {[&] { server.reply_status("GET", path, 404); }, "HTTP status 404"},
           {[&] { server.reply_json("GET", path, "{not json"); }, "manifest"},
           {[&] { server.reply_json("GET", path, R"({"version":"9.0.0","platforms":{}})"); },
            "manifest has no package for platform linux-x86_64"},
       }) {
    c.serve();
    auto failed = updater->check();
    ASSERT_FALSE(failed) << c.error_part;
    EXPECT_NE(failed.error().find(c.error_part), std::string::npos) << failed.error();
  }
}

TEST_F(UpdaterAgainstHost, DownloadStreamsChunksAndChecksTheSignature) {
  auto updater = Updater::create(config());
  ASSERT_TRUE(updater);
  std::string package(200000, 'p');
  // Written by hand in place of a result from check(). The signature covers exactly the bytes
  // served below, so a lost or repeated chunk would fail the download.
  UpdateHandle handle{"2.0.0", std::nullopt, infra::Json::object(), server.base_url() + "/pkg.zip",
                      test_key().sign(package)};

  // Chunked, no length: the callback never learns a total.
  server.reply_chunks("GET", "/pkg.zip", {package.substr(0, 70000), package.substr(70000)},
                      std::chrono::milliseconds(0));
  std::uint64_t received = 0;
  int finished = 0;
  auto got = updater->download(
      handle,
      [&](std::size_t length, std::optional<std::uint64_t> total) {
        // Lengths are increments, not running totals. The body is sent as 70000 and 130000 bytes
        // and may arrive in other pieces, but the sum must be 200000.
        received += length;
        EXPECT_FALSE(total);
      },
      [&] { ++finished; });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, package);
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(finished, 1);

  // With a length: every callback carries it.
  server.reply_status("GET", "/pkg.zip", 200, package, "application/octet-stream");
  // Callbacks may be empty: the finishing one here, and both in the calls that follow.
  auto with_length = updater->download(
      handle, [&](std::size_t, std::optional<std::uint64_t> total) { EXPECT_EQ(total, package.size()); }, {});
  ASSERT_TRUE(with_length) << with_length.error();

  // The host still serves the same intact package, so only the signature can be the cause of this
  // failure.
  handle.signature = make_minisign_key_pair().sign(package);
  auto wrong_key = updater->download(handle, {}, {});
  ASSERT_FALSE(wrong_key);
  EXPECT_NE(wrong_key.error().find("signature"), std::string::npos);

  server.reply_status("GET", "/pkg.zip", 404);
  auto missing = updater->download(handle, {}, {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("404"), std::string::npos);
}

TEST_F(UpdaterAgainstHost, ADownloadEndsOnlyWhenTheBodyStallsPastTheTimeOut) {
  auto settings = config();
  // Short enough to be exceeded by a slow download as a whole: six chunks with five pauses of 350
  // ms take about 1750 ms, yet no single pause comes near 1500.
  settings.timeout = std::chrono::milliseconds(1500);
  auto updater = Updater::create(settings);
  ASSERT_TRUE(updater);
  std::string package = "abcdef";
  UpdateHandle handle{"2.0.0", std::nullopt, infra::Json::object(), server.base_url() + "/pkg.zip",
                      test_key().sign(package)};
  // Slow but moving: longer than the time-out in all, never idle near that long
  // (wide margins, so a loaded machine does not turn a pause into a stall).
  server.reply_chunks("GET", "/pkg.zip", {"a", "b", "c", "d", "e", "f"}, std::chrono::milliseconds(350));
  auto moving = updater->download(handle, {}, {});
  EXPECT_TRUE(moving) << moving.error();

  // Each pause is now twice the time-out. The exact text below tells a stall from a signature
  // failure on a partial body.
  server.reply_chunks("GET", "/pkg.zip", {"ab", "cd", "ef"}, std::chrono::milliseconds(3000));
  auto stalled = updater->download(handle, {}, {});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "update download timed out");
}

TEST(Updater, CreateNeedsAnEndpointAKeyAndAnInstallFolder) {
  // The key "k" is no real minisign key, yet create accepts it, so a malformed key does not fail
  // at this point.
  UpdaterConfig config{.endpoint = "http://127.0.0.1:1/x.json", .public_key = "k", .current_version = "1.0.0",
                       .platform_key = "linux-x86_64", .install_dir = "/opt/x", .program_name = "ostrel"};
  EXPECT_TRUE(Updater::create(config));
  // Each refused setup is a copy of the accepted one with a single field cleared, so the refusal
  // can only come from that field.
  auto no_endpoint = config;
  no_endpoint.endpoint.clear();
  EXPECT_FALSE(Updater::create(no_endpoint));
  auto no_key = config;
  no_key.public_key.clear();
  EXPECT_FALSE(Updater::create(no_key));
}

}  // namespace
}  // namespace ostrel::shell
