// The sidebar's package install through the real executable: the install
// values, the runtime sync's outcomes over the uv and a loopback
// package index, the live sessions' refresh, and the refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/runtime_manager/managed_python_version.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/package_index_double.hpp"
#include "support/startup_broadcast.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using InstallKeys = std::vector<std::string>;

// Gathers the keys in the order the value yields them, so comparing the result with a list fails
// on a missing key, an extra key and a changed order alike.
InstallKeys install_keys_of(const infra::OrderedJson& value) {
  InstallKeys keys;
  for (const auto& [key, item] : value.items()) keys.push_back(key);
  return keys;
}

// Gives each test its own home, package index and refused port, but starts no program. A test
// writes what it needs into the home first and then builds a HeadlessApp from app_options(). That
// app is local to the test body, so it is gone before the fixture's home and index are destroyed.
class SidebarSkillInstall : public ::testing::Test {
 protected:
  // Puts into the index the one package that the manifests below can resolve; its name has an
  // underscore, which the normalised "tiny-pkg" in the plan depends on.
  SidebarSkillInstall() {
    index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg", .source = "VALUE = 'tiny'\n"});
  }

  // A package of one skill, with a manifest when one is given.
  fs::path package(const std::string& name, const std::string& manifest, const std::string& md_extra = "") {
    // The extra text lands inside the front matter, just before its closing dashes, so it has to
    // be whole lines that end with a newline, such as "context_policy:\n  retrieval_topk: 3\n".
    std::vector<ZipEntry> entries{
        {"SKILL.md", "---\nname: " + name + "\ndescription: The " + name + " skill\n" + md_extra + "---\nBody\n"}};
    // An empty manifest leaves the entry out altogether instead of packing an empty file.
    if (!manifest.empty()) entries.push_back({"skill.manifest.json", manifest});
    // The counter goes up on each call, so a repeated name never overwrites an earlier package.
    // The first test, for example, gets plain-1.skill, shared-2.skill and demo-3.skill.
    const fs::path path = home.path() / (name + "-" + std::to_string(++packages) + ".skill");
    write_text(path, make_zip(entries));
    return path;
  }
  // The argument is pasted in straight after "true", so it must be empty or begin with a comma:
  // ,"dependencies":["tiny_pkg"] gives a runtime object holding isolated_env and dependencies.
  static std::string isolated(const std::string& runtime) {
    return R"({"name":"py-tool","runtime":{"isolated_env":true)" + runtime + "}}";
  }

  HeadlessApp::Options app_options() const {
    // Packages come from the loopback index. With UV_PYTHON_DOWNLOADS at "never", uv can use only
    // an interpreter already on the machine, which is why RuntimeSyncOutcomes skips when there is
    // none.
    return HeadlessApp::Options{.home = home.path(),
                                .extra_env = {{"OSTREL_RESOURCE_DIR", (build_dir() / "resources").string()},
                                              {"OSTREL_DEV_SOURCE_DIR", ""},
                                              {"OSTREL_PIP_INDEX_URL", index.index_url()},
                                              // Interpreter downloads meet a refused loopback port.
                                              {"UV_PYTHON_INSTALL_MIRROR", python_mirror},
                                              {"UV_PYTHON_DOWNLOADS", "never"},
                                              {"OSTREL_LOG_PROFILE", "support"}}};
  }

  TempHome home;
  PackageIndexDouble index;
  std::string python_mirror = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  int packages = 0;
};

TEST_F(SidebarSkillInstall, InstallValuesRefusalsAndTheSessionsRefresh) {
  const fs::path root = home.user_data_root();
  write_text(root / "skills" / "demo" / "SKILL.md", "---\nname: demo\ndescription: Old\n---\nOld\n");
  write_text(root / "sessions" / "s1" / "session.runtime.json", R"({"loaded_skills": ["demo"]})");
  HeadlessApp app(app_options());
  auto client = connect(app);
  // The start-up's own broadcast has to be over before the installs begin, or the check for no
  // event at the end could trip over it.
  ASSERT_TRUE(settle_startup_broadcast(app, *client).finished);
  // Called for its effect: s1 becomes live with demo loaded, and the replace further down needs
  // such a session to refresh.
  ASSERT_TRUE(client->call("get_session_workspace_path", {{"sessionId", "s1"}}).ok);

  BridgeAnswer plain = client->call("skill_install_package", {{"request", {{"package_path", package("plain", "").string()}}}});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(install_keys_of(plain.value),
            (InstallKeys{"preview", "skill", "source", "status", "path", "replaced_existing", "runtime_sync"}));
  EXPECT_EQ(plain.value["skill"], "plain");
  EXPECT_EQ(plain.value["source"], "user");
  EXPECT_TRUE(plain.value["runtime_sync"].is_null());
  const auto list = client->call("skill_list").value;
  // Name and source must match on the same row, so a skill called plain from another source would
  // not count.
  bool listed = false;
  for (const auto& row : list["skills"]) listed |= row["name"] == "plain" && row["source"] == "user";
  EXPECT_TRUE(listed) << list.dump();

  // With isolated_env false the runtime belongs to a session's workspace. The install therefore
  // only defers the sync and creates no folder under runtime/isolated.
  const std::string deferred_manifest = R"({"name":"shared","runtime":{"isolated_env":false}})";
  BridgeAnswer deferred = client->call(
      "skill_install_package", {{"request", {{"package_path", package("shared", deferred_manifest).string()}}}});
  ASSERT_TRUE(deferred.ok) << deferred.error;
  const auto& sync = deferred.value["runtime_sync"];
  EXPECT_EQ(install_keys_of(sync), (InstallKeys{"status", "mode", "manifest", "reason"}));
  EXPECT_EQ(sync["status"], "deferred");
  EXPECT_EQ(sync["mode"], "workspace");
  EXPECT_EQ(sync["reason"], "session_runtime_prepared_on_first_use");
  EXPECT_EQ(sync["manifest"]["name"], "shared");
  // The manifest comes back filled out: the package wrote two keys and the answer has seven, and
  // its runtime grows from one key to three.
  EXPECT_EQ(install_keys_of(sync["manifest"]),
            (InstallKeys{"name", "description", "runtime", "credentials", "mcp_dependencies", "tests", "outputs"}));
  EXPECT_EQ(install_keys_of(sync["manifest"]["runtime"]), (InstallKeys{"python_version", "dependencies", "isolated_env"}));
  EXPECT_FALSE(fs::exists(root / "runtime" / "isolated" / "skill-shared"));

  // A replace reaches the live session holding the skill: its policy changes.
  const fs::path demo = package("demo", "", "context_policy:\n  retrieval_topk: 3\n");
  const std::string exists = "SKILL_ALREADY_EXISTS: 'demo' (set replace_existing=true to overwrite the user skill)";
  // Leaving replace_existing out counts as false. This refusal must leave the installed demo in
  // place, because the next call replaces it with the same file.
  EXPECT_EQ(client->call("skill_install_package", {{"request", {{"package_path", demo.string()}}}}).error, exists);
  // The spaces around the path are trimmed, and a null target_name is taken as not given.
  BridgeAnswer replaced = client->call(
      "skill_install_package",
      {{"request", {{"package_path", " " + demo.string() + " "}, {"target_name", nullptr}, {"replace_existing", true}}}});
  ASSERT_TRUE(replaced.ok) << replaced.error;
  EXPECT_EQ(replaced.value["replaced_existing"], true);
  ASSERT_TRUE(client->call("skill_focus", {{"sessionId", "s1"}, {"name", "demo"}}).ok);  // saves the runtime file
  const auto runtime_file = infra::OrderedJson::parse(read_text(root / "sessions" / "s1" / "session.runtime.json"));
  // Neither the old SKILL.md nor the session file written above had a policy, so the 3 can only
  // come from the new package.
  EXPECT_EQ(runtime_file["active_context_policy"]["retrieval_topk"], 3);

  // Argument errors install nothing.
  EXPECT_EQ(client->call("skill_install_package", {{"request", {{"package_path", "  "}}}}).error,
            "package path must not be empty");
  // In turn: no path, a number as target name, and null for the flag. Null is accepted for
  // target_name but not for replace_existing.
  for (const auto& request : std::vector<infra::OrderedJson>{
           {{"target_name", "x"}},
           {{"package_path", demo.string()}, {"target_name", 3}},
           {{"package_path", demo.string()}, {"replace_existing", nullptr}},
       }) {
    BridgeAnswer refused = client->call("skill_install_package", {{"request", request}});
    EXPECT_FALSE(refused.ok) << request.dump();
  }
  // The first 32 characters are exactly the error code; the rest of the message is left open. The
  // x.tar file was never written, so the format is reported ahead of the missing file.
  EXPECT_EQ(client->call("skill_install_package", {{"request", {{"package_path", (home.path() / "x.tar").string()}}}})
                .error.substr(0, 32),
            "SKILL_PACKAGE_FORMAT_UNSUPPORTED");
  // The zero wait looks only for what has already arrived: neither the successful installs nor the
  // refused ones may have sent this event.
  EXPECT_FALSE(client->wait_event("control-plane-updated", std::chrono::milliseconds(0)).has_value());
  EXPECT_EQ(app.terminate(), 0);
}

// Installs the same skill four times in one program, and the order matters: the last install finds
// the environment that the third one built.
TEST_F(SidebarSkillInstall, RuntimeSyncOutcomes) {
  const std::string version = runtime::managed_python_version();
  if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  HeadlessApp app(app_options());
  auto client = connect(app);
  // Returns only the sync part of the answer. A failed sync still comes with an ok answer, so the
  // install itself is expected to succeed in each case. EXPECT is used because GoogleTest's ASSERT
  // macros cannot stand in a function that returns a value.
  auto install = [&](const std::string& manifest, bool replace) {
    BridgeAnswer answer = client->call(
        "skill_install_package",
        {{"request", {{"package_path", package("py-tool", manifest).string()}, {"replace_existing", replace}}}},
        std::chrono::seconds(120));
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value["runtime_sync"];
  };

  // A dependency given as a direct URL is refused before any plan is made, hence no "plan" key.
  // The .invalid domain is reserved and never resolves.
  const auto refused = install(isolated(R"(,"dependencies":["tiny_pkg @ https://example.invalid/x.whl"])"), false);
  EXPECT_EQ(refused["status"], "failed");
  EXPECT_EQ(refused["mode"], "isolated");
  EXPECT_FALSE(refused.contains("plan"));
  EXPECT_NE(refused["error"].get<std::string>().find("RUNTIME_DEPENDENCY_REQUIRES_APPROVAL"), std::string::npos);

  // A version this machine's managed Python is not: refused naming both, nothing claims it.
  const auto lacking = install(isolated(R"(,"python_version":"3.4","dependencies":["tiny_pkg"])"), true);
  EXPECT_EQ(lacking["status"], "failed") << lacking.dump();
  EXPECT_FALSE(lacking.contains("receipt"));
  EXPECT_NE(lacking["error"].get<std::string>().find("RUNTIME_PYTHON_VERSION_UNAVAILABLE: Python 3.4 was asked for, "
                                                     "but this machine has Python " + version),
            std::string::npos)
      << lacking.dump();

  // A blank python_version counts as not given, so the managed version is used. Of the two
  // dependencies, " tiny_pkg " is trimmed and normalised to "tiny-pkg" and the empty one is
  // dropped, leaving a list of one.
  const auto applied = install(isolated(R"(,"python_version":"  ","dependencies":[" tiny_pkg ",""])"), true);
  ASSERT_EQ(applied["status"], "applied") << applied.dump();
  EXPECT_EQ(applied["receipt"]["python_version"], version);
  EXPECT_EQ(applied["plan"]["dependencies"], infra::OrderedJson::parse(R"(["tiny-pkg"])"));

  // This asks for the same dependency in its plain spelling. The environment from the install
  // before still fits although the skill was replaced, so the sync reports "ready" with neither
  // plan nor receipt.
  const auto ready = install(isolated(R"(,"dependencies":["tiny_pkg"])"), true);
  EXPECT_EQ(ready["status"], "ready") << ready.dump();
  EXPECT_TRUE(ready.contains("skill_runtime"));
  EXPECT_FALSE(ready.contains("plan"));
  EXPECT_FALSE(ready.contains("receipt"));

  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
