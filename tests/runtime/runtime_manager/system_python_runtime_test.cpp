// The shared system Python runtime built by the packaged uv (the real one)
// against a loopback package index: the first build and its promotion, reuse, a new
// extension package, fallbacks after a failed build, an unrecorded active
// folder, and two ensures at once.
#include "runtime/runtime_manager/system_python_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "runtime/runtime_manager/uv_path_staging.hpp"
#include "support/loopback_server.hpp"
#include "support/package_index_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Names = std::vector<std::string>;

// Builds the shared Python runtime in a temporary home with the real uv and an in-process package
// index, then checks the returned status, the folders on disk, the state file and the uv
// subcommands that ran. Each test calls ensure(), which sends its packages through the same paths,
// cache and interpreter, so a later call sees what an earlier one left behind. The command
// recorder is drained by every read, so a test reads it once to discard old commands before the
// step it measures. A derived fixture repeats the checks through the public entry point, and the
// last test covers the staging of paths for uv.
class SharedRuntime : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the index can give its address. The
  // environment and asset files are set up first and the paths are asked for last.
  SharedRuntime() {
    home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", assets().string());
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    // No interpreter download ever leaves the machine: the mirror is a refused loopback port.
    home.set_env("UV_PYTHON_INSTALL_MIRROR", "http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
    home.set_env("UV_PYTHON_DOWNLOADS", "never");
    // The baseline says 3.12 while the fixture pins the managed version to 3.11. The two differ on
    // purpose: a test that reads 3.11 from the state shows that the managed version is the one
    // recorded.
    test::write_text(assets() / "baseline.json", R"({"revision":"b1","python_version":"3.12","packages":[]})");
    // An empty lock pins nothing, so a build without extension packages installs no wheels from
    // the index.
    test::write_text(assets() / "locks" / (std::string(runtime_target_triple) + ".requirements.txt"), "");
    write_aliases("a1");
    test::write_text(assets() / "extras-compat.json", R"({"revision":"e1","profiles":{}})");
    index.add({.name = "tiny_pkg", .version = "1.0", .module = "tiny_pkg", .source = "VALUE = 'tiny'\n"});
    index.add({.name = "other-pkg", .version = "2.0", .module = "other_pkg"});
    paths = *system_python_runtime_paths();
  }
  fs::path assets() const { return home.path() / "assets"; }
  // The revision is pasted into the JSON text unescaped, so it must hold no quotes or backslashes.
  // "a2" gives {"revision":"a2","aliases":{}}.
  void write_aliases(const std::string& revision) {
    test::write_text(assets() / "import-aliases.json", R"({"revision":")" + revision + R"(","aliases":{}})");
  }
  // The purpose does not choose the runtime; it comes back in the error text of a failed build.
  // The cache folder is shared by all calls of one test, so a wheel fetched once can serve a later
  // build without the index.
  std::expected<ReadySystemPythonRuntime, std::string> ensure(Names packages, std::string purpose = "skill_apply_sync") {
    return ensure_system_python_runtime_with_inputs({home.path(), std::move(packages), std::move(purpose)}, paths,
                                                    uv(), home.path() / "cache", "/usr/bin/python3");
  }
  static fs::path uv() {
    return test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime_target_triple) / "uv";
  }
  // The uv subcommands run so far ("venv", "pip compile", ...), then forgotten.
  Names uv_commands() { return recorder.take_subcommands(); }
  // Reads the file again on each call, so a value kept from before a step can be compared with the
  // state after it.
  Json state() { return Json::parse(test::read_text(paths.state_file)); }
  // A process that cannot start and an import that raises both give "failed". Success gives "ok"
  // with the newline that print adds, which is why callers compare with "ok\n".
  std::string import_in(const fs::path& python, const std::string& module) {
    auto ran = infra::run_process({.program = python.string(), .arguments = {"-c", "import " + module + "; print('ok')"}});
    return ran && ran->status.exit_code == 0 ? ran->stdout_text : "failed";
  }

  test::TempHome home;
  test::PackageIndexDouble index;
  UvCommandRecorder recorder;
  // Fixes the version that is recorded as the runtime's, whatever version /usr/bin/python3 has on
  // this machine.
  ScopedManagedPythonVersion managed{"3.11"};
  SystemPythonRuntimePaths paths;
};

TEST_F(SharedRuntime, TheFirstBuildIsPromotedAndThenReused) {
  const auto first = ensure({});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, "applied");
  EXPECT_EQ(first->env_path, paths.active_dir);
  EXPECT_EQ(first->python_path, paths.active_dir / "bin" / "python");
  EXPECT_FALSE(first->used_previous_runtime);
  // The comparison covers order and count, so an extra or missing uv call fails as well.
  EXPECT_EQ(uv_commands(), (Names{"venv", "pip sync", "pip check", "pip check"})) << "no compile without extensions";
  EXPECT_EQ(state()["active"]["python_version"], "3.11");
  // Nothing was active before this build, so there is no runtime to keep as previous.
  EXPECT_EQ(state()["previous"], nullptr);
  EXPECT_EQ(test::read_text(paths.extensions_freeze_file), "");
  EXPECT_FALSE(fs::exists(paths.candidate_dir));
  // Debian's packages are visible in the shared runtime.
  if (fs::exists("/usr/lib/python3/dist-packages/yaml")) {
    EXPECT_EQ(import_in(first->python_path, "yaml"), "ok\n");
  }

  const auto again = ensure({});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status, "ready");
  // The read above emptied the recorder, so this list belongs to the second ensure alone: an
  // unchanged target costs one check and no build.
  EXPECT_EQ(uv_commands(), (Names{"pip check"}));
}

TEST_F(SharedRuntime, ANewExtensionPackageBuildsAgainAndKeepsTheOldRuntimeAsPrevious) {
  ASSERT_TRUE(ensure({}));
  EXPECT_EQ(import_in(paths.active_dir / "bin" / "python", "tiny_pkg"), "failed") << "not requested yet";
  // Drops the commands of the first build, so that the list below starts at the second one.
  uv_commands();
  // The request is normalized before it is recorded: "Tiny_Pkg>=1" becomes "tiny-pkg", in lower
  // case, with a hyphen for the underscore and without the version bound.
  const auto built = ensure({"Tiny_Pkg>=1"});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->status, "applied");
  EXPECT_EQ(built->identity.extension_packages, (Names{"tiny-pkg"}));
  EXPECT_EQ(uv_commands(), (Names{"venv", "pip compile", "pip sync", "pip check", "pip check"}));
  EXPECT_EQ(import_in(built->python_path, "tiny_pkg"), "ok\n");
  EXPECT_EQ(test::read_text(paths.extensions_freeze_file), "tiny-pkg\n");
  EXPECT_EQ(state()["extension_packages"], (Json{"tiny-pkg"}));
  // The previous entry describes the first runtime, which was built without extension packages.
  EXPECT_EQ(state()["previous"]["extension_packages"], Json::array());
  EXPECT_TRUE(fs::exists(paths.previous_dir / "bin" / "python"));

  // The recorded package stays in every later target.
  const auto kept = ensure({"other-pkg"});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->identity.extension_packages, (Names{"other-pkg", "tiny-pkg"}));
  // This third build finds a previous folder already in place and has to displace it. The loop
  // checks that no folder set aside under the temporary name is left over.
  for (const auto& entry : fs::directory_iterator(paths.root))
    EXPECT_FALSE(entry.path().filename().string().starts_with("previous-replaced-")) << entry.path();
}

TEST_F(SharedRuntime, TheBaselineLockConstrainsWhatAnExtensionPackageGets) {
  // With both 1.0 and 2.0 in the index, an unconstrained resolve would take 2.0 and print "two".
  // Only the pin in the lock leads to 1.0, whose module prints "tiny".
  index.add({.name = "tiny_pkg", .version = "2.0", .module = "tiny_pkg", .source = "VALUE = 'two'\n"});
  const fs::path lock = assets() / "locks" / (std::string(runtime_target_triple) + ".requirements.txt");
  test::write_text(lock, "# the baseline's pins\ntiny-pkg==1.0\n");
  const auto built = ensure({"tiny-pkg"});
  ASSERT_TRUE(built) << built.error();
  const auto ran = infra::run_process(
      {.program = built->python_path.string(), .arguments = {"-c", "import tiny_pkg; print(tiny_pkg.VALUE)"}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->stdout_text, "tiny\n") << "1.0, not the newest 2.0";
  // Stays false if no compile ran at all. The size test comes first because the condition reads up
  // to index 6, and shorter commands such as a venv call may be in the same list.
  bool constrained = false;
  for (const auto& arguments : recorder.take())
    if (arguments.size() > 6 && arguments[1] == "compile")
      constrained = arguments[2] == "--only-binary" && arguments[3] == ":all:" && arguments[4] == "-c" &&
                    arguments[5] == lock.string() && arguments[6] == "--python";
  EXPECT_TRUE(constrained);
}

TEST_F(SharedRuntime, APackageTheInterpreterAlreadyHoldsCountsAsPresent) {
  if (!fs::exists("/usr/lib/python3/dist-packages/lxml")) GTEST_SKIP() << "needs Debian's python3-lxml";
  // The index has no lxml: the request is served by Debian's.
  const auto built = ensure({"lxml", "tiny-pkg"});
  ASSERT_TRUE(built) << built.error();
  // A package served by the system interpreter is still listed in the identity, so it counts as
  // requested like one that was installed.
  EXPECT_EQ(built->identity.extension_packages, (Names{"lxml", "tiny-pkg"}));
  EXPECT_EQ(import_in(built->python_path, "lxml"), "ok\n");
  EXPECT_EQ(import_in(built->python_path, "tiny_pkg"), "ok\n");
  // The recorded tiny-pkg is added to this request, which gives the same two packages as before
  // and therefore the runtime already built.
  EXPECT_EQ(ensure({"lxml"})->status, "ready");
}

TEST_F(SharedRuntime, AFailedBuildHandsOutARuntimeThatStillServesOrTheBuildsError) {
  ASSERT_TRUE(ensure({"tiny-pkg"}));
  // Kept to show that the failed build below leaves the active entry as it was.
  const Json before = state();
  // Installs fail from now on; uv's cache no longer holds the wheels.
  index.fail_wheel_downloads(404);
  fs::remove_all(home.path() / "cache" / "uv");

  // A new registry revision makes a new target; the active runtime still holds tiny-pkg.
  write_aliases("a2");
  // The rebuild fails, but the active runtime already holds all that is asked for, so it is handed
  // out as "ready". The state counts this as one degraded reuse.
  const auto reused = ensure({"tiny-pkg"});
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_EQ(reused->status, "ready");
  EXPECT_EQ(reused->env_path, paths.active_dir);
  EXPECT_EQ(state()["degraded_reuse_count"], 1);
  EXPECT_EQ(state()["active"], before["active"]);
  EXPECT_FALSE(fs::exists(paths.candidate_dir));

  // The active runtime lacks other-pkg, so it cannot stand in for the failed build and the caller
  // gets the error. The counter stays at 1 and other-pkg is not recorded, so the failed request
  // does not weigh on later targets.
  const auto failed = ensure({"other-pkg"});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("RUNTIME_SYSTEM_PYTHON_SYNC_FAILED: skill_apply_sync (")) << failed.error();
  EXPECT_NE(failed.error().find("404"), std::string::npos) << "uv's own text: " << failed.error();
  EXPECT_EQ(state()["degraded_reuse_count"], 1);
  EXPECT_EQ(state()["extension_packages"], (Json{"tiny-pkg"}));
}

// Runs a command with a search path that puts the runtime's folder first, as
// a script's does; its standard output, or "failed".
std::string run_command(const fs::path& program, const std::vector<std::string>& arguments = {}) {
  auto environment = infra::python_child_environment();
  // The runtime's own folder comes before the system folders, so a command it held under a system
  // name would be found first. The lookup of cat further down depends on this order.
  environment["PATH"] = program.parent_path().string() + ":/usr/bin:/bin";
  auto ran = infra::run_process({.program = program.string(), .arguments = arguments, .environment = environment});
  return ran && ran->status.exit_code == 0 ? ran->stdout_text : "failed";
}

TEST_F(SharedRuntime, APackagesCommandRunsAfterEveryPromotionAndNoneTakesASystemCommandsPlace) {
  index.add({.name = "hello-cmd", .version = "1.0", .module = "hello_cmd",
             .source = "def main():\n    print('hello from hello-cmd')\n",
             .console_scripts = {{"hello-cmd", "hello_cmd:main"}}});
  // Two commands lead to the same function: "cat" clashes with a system command and "catlike-tool"
  // does not. The difference between them is therefore due to the name alone.
  index.add({.name = "catlike", .version = "1.0", .module = "catlike",
             .source = "def main():\n    print('not the real cat')\n",
             .console_scripts = {{"cat", "catlike:main"}, {"catlike-tool", "catlike:main"}}});
  const auto built = ensure({"hello-cmd", "catlike"});
  ASSERT_TRUE(built) << built.error();
  const fs::path bin = paths.active_dir / "bin";
  EXPECT_EQ(run_command(bin / "hello-cmd"), "hello from hello-cmd\n") << "built as candidate, run as active";
  EXPECT_EQ(run_command(bin / "catlike-tool"), "not the real cat\n");
  // symlink_status does not follow links, so a dangling link named cat would count as present too.
  // A plain exists on the path would miss it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "cat"))) << "a system command's name is not linked";
  const std::string which = run_command(bin / "python", {"-c", "import shutil; print(shutil.which('cat'))"});
  // Both answers are the system's command; which one appears depends on whether the machine keeps
  // cat in /usr/bin or only in /bin.
  EXPECT_TRUE(which == "/usr/bin/cat\n" || which == "/bin/cat\n") << which;
  // The package itself is installed and usable from Python; only its clashing command is held
  // back.
  EXPECT_EQ(run_command(bin / "python", {"-c", "import catlike; catlike.main()"}), "not the real cat\n");

  // A second build moves this runtime to "previous": both folders' commands still run.
  const auto next = ensure({"other-pkg"});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->status, "applied");
  EXPECT_EQ(run_command(paths.active_dir / "bin" / "hello-cmd"), "hello from hello-cmd\n");
  // This folder has been moved twice, from candidate to active and then to previous, so its
  // launcher must not depend on the absolute path it was built under.
  EXPECT_EQ(run_command(paths.previous_dir / "bin" / "hello-cmd"), "hello from hello-cmd\n");
}

TEST_F(SharedRuntime, ARuntimeWhoseCommandsCannotStartIsBuiltAgain) {
  index.add({.name = "hello-cmd", .version = "1.0", .module = "hello_cmd",
             .source = "def main():\n    print('hi')\n", .console_scripts = {{"hello-cmd", "hello_cmd:main"}}});
  ASSERT_TRUE(ensure({"hello-cmd"}));
  // What an environment built before its commands were relocatable holds:
  // a launcher naming the interpreter of the folder it was built in.
  const fs::path script = paths.active_dir / "bin" / "hello-cmd";
  // The candidate folder is gone after promotion, so the interpreter named in this first line does
  // not exist and the script cannot start.
  test::write_text(script, "#!" + (paths.candidate_dir / "bin" / "python").string() +
                               "\nimport hello_cmd\nhello_cmd.main()\n");
  // Makes sure the script is executable, so that the failure checked next comes from the missing
  // interpreter and not from its permissions.
  fs::permissions(script, fs::perms::owner_all);
  EXPECT_EQ(run_command(script), "failed");
  uv_commands();
  // Packages and assets are the same as in the first call, so the broken launcher is the only
  // reason to build again.
  const auto rebuilt = ensure({"hello-cmd"});
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(rebuilt->status, "applied");
  // The first command is already the new environment: the launcher is found unusable before uv is
  // asked for anything, and the runtime is rebuilt whole, not patched.
  EXPECT_EQ(uv_commands().front(), "venv");
  EXPECT_EQ(run_command(paths.active_dir / "bin" / "hello-cmd"), "hi\n");
  EXPECT_EQ(ensure({"hello-cmd"})->status, "ready") << "and then reused";
}

TEST_F(SharedRuntime, AnActiveFolderNoStateRecordsIsDeletedAtPromotion) {
  // Creates the active folder before any build has written a state file, so nothing says what this
  // folder holds.
  test::write_text(paths.active_dir / "stray.txt", "left by hand");
  const auto built = ensure({});
  ASSERT_TRUE(built) << built.error();
  EXPECT_FALSE(fs::exists(paths.active_dir / "stray.txt"));
  // An unrecorded folder is not kept as a fallback, neither on disk nor in the state.
  EXPECT_FALSE(fs::exists(paths.previous_dir));
  EXPECT_EQ(state()["previous"], nullptr);
}

TEST_F(SharedRuntime, TwoEnsuresStartedTogetherRunOneAfterTheOther) {
  // Slow answers stretch the first build, so that the second ensure is likely to arrive while it
  // is still running.
  index.delay_answers(std::chrono::milliseconds(100));
  auto first = std::async(std::launch::async, [&] { return ensure({"tiny-pkg"}); });
  auto second = std::async(std::launch::async, [&] { return ensure({"tiny-pkg"}); });
  const auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  Names statuses{a->status, b->status};
  // Either thread may get to build, so the statuses are sorted before the comparison.
  std::ranges::sort(statuses);
  EXPECT_EQ(statuses, (Names{"applied", "ready"}));
  const Names commands = uv_commands();
  // One environment for two calls: the later one waits, then finds the finished runtime and reuses
  // it.
  EXPECT_EQ(std::ranges::count(commands, "venv"), 1);
}

// The entry every caller uses: the packaged uv and the managed Python of this
// start, then the shared runtime, counted as a runtime activity throughout.
class SharedRuntimeEntry : public SharedRuntime {
 protected:
  SharedRuntimeEntry() { home.set_env("OSTREL_DEV_SOURCE_DIR", ""); }
  // Must stay above host_version, which is initialized from it; members are initialized in the
  // order of their declaration.
  std::string version = select_managed_python_version().python_version;
  ScopedManagedPythonVersion host_version{version};
};

TEST_F(SharedRuntimeEntry, TheEntryBuildsOnTheManagedPythonThenReusesAndNamesItsCaller) {
  if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  index.delay_answers(std::chrono::milliseconds(150));
  std::atomic<std::uint64_t> seen_activity{0};
  std::atomic<bool> done{false};
  // Runs beside the build: once the activity count is above zero it stores the count and asks for
  // a cleanup, which has to be refused. A stored value other than zero stops further attempts.
  std::thread watcher([&] {
    while (!done) {
      if (ACTIVE_RUNTIME_ACTIVITY_COUNT.load() > 0 && !seen_activity) {
        seen_activity = ACTIVE_RUNTIME_ACTIVITY_COUNT.load();
        (void)maybe_run_cleanup("workspace_apply_sync", true);
      }
      std::this_thread::yield();
    }
  });
  const auto first = ensure_system_python_runtime_for_packages(home.path(), {"tiny-pkg"}, "python_run_missing_import_repair");
  // The watcher is stopped and joined before the first ASSERT. A failed ASSERT returns from the
  // test, and destroying a thread that is still joinable would end the whole program.
  done = true;
  watcher.join();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, "applied");
  EXPECT_EQ(first->identity.python_version, version) << "the identity names the interpreter it holds";
  EXPECT_EQ(state()["active"]["python_version"], version);
  EXPECT_EQ(import_in(first->python_path, "tiny_pkg"), "ok\n");
  EXPECT_GT(seen_activity.load(), 0u);
  // The count is given back once the entry returns, so later cleanups are not held off by this
  // build.
  EXPECT_EQ(ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
  // The log shows that the watcher's cleanup was skipped because of the running build, not for
  // another reason.
  const std::string log_text = test::read_text(home.user_data_root() / "app.log");
  EXPECT_NE(log_text.find(R"("skip_reason":"runtime_activity_in_progress")"), std::string::npos) << log_text;
  // The shipped baseline's "3.12" is not what the runtime was built on here.
  std::vector<std::string> installs;
  for (const auto& entry : fs::directory_iterator(home.user_data_root() / "runtime" / "python"))
    installs.push_back(entry.path().filename());
  ASSERT_EQ(installs.size(), 1u);
  // The dot after the version makes the match exact up to the patch number: without it, "3.1"
  // would also accept a folder for 3.12.
  EXPECT_TRUE(installs[0].starts_with("cpython-" + version + ".")) << installs[0];

  index.delay_answers(std::chrono::milliseconds(0));
  uv_commands();
  // A different purpose with the same packages still gives the existing runtime.
  const auto again = ensure_system_python_runtime_for_packages(home.path(), {"tiny-pkg"}, "workspace_apply_sync");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status, "ready");
  EXPECT_EQ(uv_commands(), (Names{"pip check"})) << "no venv, compile or sync";

  index.fail_wheel_downloads(404);
  // No earlier step asked for other-pkg, so its wheel is not in uv's cache and the refused
  // download is enough to fail the build.
  const auto failed = ensure_system_python_runtime_for_packages(home.path(), {"other-pkg"}, "python_run_missing_import_repair");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("RUNTIME_SYSTEM_PYTHON_SYNC_FAILED: python_run_missing_import_repair ("))
      << failed.error();
  EXPECT_NE(failed.error().find("other-pkg"), std::string::npos) << failed.error();
}

TEST(UvStaging, OnlyAPathWithASpaceIsCopiedIntoThePrivateFolder) {
  test::TempHome home;
  const fs::path plain = home.path() / "lock.txt";
  const fs::path spaced = home.path() / "My Locks" / "x.requirements.txt";
  test::write_text(plain, "a==1\n");
  test::write_text(spaced, "b==2\n");
  fs::path folder;
  {
    UvStagingDir staging;
    EXPECT_EQ(staging.stage(plain), plain);
    EXPECT_TRUE(staging.path().empty()) << "nothing made for a plain path";
    const auto copy = staging.stage(spaced);
    ASSERT_TRUE(copy) << copy.error();
    // Copied out because the staging object is gone when the folder's removal is checked below.
    folder = staging.path();
    EXPECT_EQ(copy->extension(), ".txt");
    EXPECT_EQ(test::read_text(*copy), "b==2\n");
    EXPECT_TRUE(folder.filename().string().starts_with("ostrel-uv-"));
    // "ostrel-uv-" has 10 characters and the part after it 32, so the name is 42 characters long.
    EXPECT_EQ(folder.filename().string().size(), 10u + 32u);
    EXPECT_EQ(folder.parent_path().parent_path(), home.runtime_dir()) << "in the user's runtime folder, not /tmp";
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(staging.alloc(".in")->parent_path(), folder);
  }
  // Leaving the scope removes the folder together with the copy inside it.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(path_has_spaces("/a b"));
  // Only the space character counts; a tab does not cause a copy.
  EXPECT_FALSE(path_has_spaces("/a\tb"));
}

}  // namespace
}  // namespace ostrel::runtime
