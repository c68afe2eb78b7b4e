// The real program run from an installation as a package lays it out (the
// executable and the run's init program, with the resources folder beside
// them) and as an ordinary user: its start, a session runtime sync that
// installs a package from a loopback index and a python run that imports it
// all succeed, and nothing of the installation changes (no mode, owner, size,
// time or new entry), whether the files belong to another user and are
// read-only, or to the user and writable.
// Run as root, the test gives the installation to another uid and starts the
// program under an unprivileged one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>

#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/package_index_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using namespace std::chrono_literals;

// What the test compares of every entry of the installation.
struct EntryState {
  mode_t mode = 0;
  uid_t owner = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const EntryState&) const = default;
};

std::map<std::string, EntryState> snapshot(const fs::path& root) {
  std::map<std::string, EntryState> entries;
  const auto note = [&](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    entries[fs::relative(path, root).string()] = {
        st.st_mode, st.st_uid, S_ISDIR(st.st_mode) ? 0 : st.st_size,
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  };
  note(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
  return entries;
}

std::string differences(const std::map<std::string, EntryState>& before,
                        const std::map<std::string, EntryState>& after) {
  std::ostringstream text;
  for (const auto& [path, state] : after) {
    const auto was = before.find(path);
    if (was == before.end()) text << "new: " << path << "\n";
    else if (!(was->second == state))
      text << "changed: " << path << std::oct << " mode " << was->second.mode << " -> " << state.mode << std::dec
           << ", owner " << was->second.owner << " -> " << state.owner << ", size " << was->second.size << " -> "
           << state.size << (was->second.mtime_ns != state.mtime_ns ? ", modified" : "") << "\n";
  }
  for (const auto& [path, state] : before)
    if (!after.contains(path)) text << "gone: " << path << "\n";
  return text.str();
}

// The build's program and resources copied as an installer lays them out;
// bytecode a run left in the build's resources is not part of what ships.
void install_copy(const fs::path& install) {
  fs::create_directories(install / "resources");
  for (const char* program : {"ostrel", "ostrel-run-init"}) fs::copy_file(build_dir() / program, install / program);
  const fs::path resources = build_dir() / "resources";
  for (auto it = fs::recursive_directory_iterator(resources); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == "__pycache__") {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path target = install / "resources" / fs::relative(it->path(), resources);
    if (it->is_directory()) {
      fs::create_directories(target);
    } else {
      fs::copy_file(it->path(), target);
    }
  }
}

void own_and_protect(const fs::path& root, uid_t owner, bool read_only) {
  const auto apply = [&](const fs::path& path) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    if (read_only) {
      ASSERT_EQ(::chmod(path.c_str(), st.st_mode & 07555), 0) << path;
    }
  };
  std::vector<fs::path> entries{root};
  for (const auto& entry : fs::recursive_directory_iterator(root)) entries.push_back(entry.path());
  // Children first, so a folder turned read-only is never in the way.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) apply(*it);
}

struct Case {
  const char* name;
  bool users_own;               // else another uid's (when the test runs as root), read-only
  const char* permission_mode;  // full access runs the script outside the walls
};

class InstalledFiles : public ::testing::TestWithParam<Case> {
 protected:
  static constexpr uid_t kInstaller = 61001;
  static constexpr uid_t kUser = 61002;

  InstalledFiles() {
    fs::permissions(base_, fs::perms(0755));
    index_.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg", .source = "VALUE = 'tiny'\n"});
  }
  ~InstalledFiles() override {
    app_.reset();
    std::error_code ec;
    // Read-only folders are made removable first.
    for (auto it = fs::recursive_directory_iterator(base_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
    fs::remove_all(base_, ec);
  }

  bool as_root() const { return ::geteuid() == 0; }

  // The program as the user starts it: under the unprivileged uid when the test is root.
  fs::path program() {
    if (!as_root()) return install_ / "ostrel";
    const fs::path wrapper = base_ / "as-user";
    write_text(wrapper, "#!/bin/sh\nexec /usr/bin/setpriv --reuid=" + std::to_string(kUser) +
                            " --regid=" + std::to_string(kUser) + " --clear-groups -- '" +
                            (install_ / "ostrel").string() + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms(0755));
    return wrapper;
  }

  void start_app() {
    fs::create_directories(home_ / "run");
    if (as_root()) {
      for (const fs::path& folder : {home_, home_ / "run"}) ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    }
    app_ = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home_,
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model_.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"},
                      {"OSTREL_DEV_SOURCE_DIR", ""},
                      {"OSTREL_PIP_INDEX_URL", index_.index_url()}},
        .program = program()});
    client_ = connect(*app_);
  }

  void model_calls(const std::string& tool, const Json& input, const std::string& id) {
    model_.enqueue(LlmRoute::openai_chat_completions,
                   for_turn(sse_response({openai_tool_call_frame(0, id, tool, input.dump()),
                                          openai_finish_frame("tool_calls"), sse_done()})));
  }
  static ScriptedResponse for_turn(ScriptedResponse response) {
    response.for_streamed_request = true;
    return response;
  }
  std::string ending(const std::string& request_id) {
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const char* name : {"chat:done", "chat:error"}) {
        auto event = client_->wait_event(name, 100ms);
        if (event && event->payload.value("request_id", "") == request_id)
          return std::string(name == std::string("chat:error") ? "error: " : "") +
                 event->payload.value(name == std::string("chat:error") ? "error" : "content", "");
      }
    }
    return "<no ending>";
  }

  fs::path base_ = make_temp_dir("ostrel-installed-");
  fs::path install_ = base_ / "opt" / "ostrel";
  fs::path home_ = base_ / "home";
  LlmDouble model_;
  PackageIndexDouble index_;
  std::unique_ptr<HeadlessApp> app_;
  std::unique_ptr<BridgeClient> client_;
};

TEST_P(InstalledFiles, TheRuntimeIsSetUpAndAPackageInstalledWhileTheInstallationStaysAsItWas) {
  const std::string version = runtime::select_managed_python_version().python_version;
  if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  if (as_root() && !fs::exists("/usr/bin/setpriv")) GTEST_FAIL() << "run as root, the test needs setpriv (util-linux)";
  const Case& c = GetParam();
  install_copy(install_);
  own_and_protect(install_, c.users_own ? kUser : kInstaller, !c.users_own);
  const auto before = snapshot(install_);

  start_app();
  model_calls("runtime", Json{{"action", "apply_sync"}, {"dependencies", {"tiny_pkg"}}}, "call_apply");
  model_calls("files",
              Json{{"action", "write"},
                   {"path_ref", "@session/scripts/check.py"},
                   {"content", "import tiny_pkg\nprint('imported', tiny_pkg.VALUE)\n"}},
              "call_write");
  model_calls("python", Json{{"action", "run"}, {"script_ref", "@session/scripts/check.py"}}, "call_run");
  model_.enqueue(LlmRoute::openai_chat_completions,
                 for_turn(sse_response({openai_text_frame("Installed."), openai_finish_frame("stop"), sse_done()})));
  const auto started = client_->call("start_chat", {{"request", {{"request_id", "r1"},
                                                                 {"session_id", "s1"},
                                                                 {"ui_language", "en"},
                                                                 {"permission_mode", c.permission_mode},
                                                                 {"messages", {{{"role", "user"},
                                                                                {"content", "install tiny_pkg"}}}}}}});
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(ending("r1"), "Installed.") << app_->stderr_text();
  EXPECT_NE(model_.tool_message("call_apply").find(R"("status":"ok")"), std::string::npos)
      << model_.tool_message("call_apply");
  EXPECT_NE(model_.tool_message("call_run").find("imported tiny"), std::string::npos)
      << model_.tool_message("call_run");

  // What must run is made runnable in the user's own copy.
  const fs::path runtime_uv =
      home_ / "Documents" / "Ostrel" / "runtime" / "bin" / std::string(runtime::runtime_target_triple) / "uv";
  struct stat st {};
  ASSERT_EQ(::stat(runtime_uv.c_str(), &st), 0) << runtime_uv;
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, as_root() ? kUser : ::geteuid());

  EXPECT_TRUE(app_->terminate());
  EXPECT_EQ(differences(before, snapshot(install_)), "");
}

INSTANTIATE_TEST_SUITE_P(Installations, InstalledFiles,
                         ::testing::Values(Case{"AnotherUsersReadOnlyFiles", false, "default_permissions"},
                                           Case{"TheUsersOwnWritableFiles", true, "full_access"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
