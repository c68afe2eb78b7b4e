// The real program as a desktop user runs it: an ordinary user (this test's
// own, or "nobody" when the test runs as root), its own home, the program as
// it starts (non-dumpable, its secrets sealed), at the kernel's Landlock ABI
// and at 7 and 2. The model writes a workbook, a document and a deck through
// the office tool: the suite computes every formula, names the cells that
// fail, and renders pages. A script the model wrote runs walled without a
// question and can neither see nor signal the core or another process of the
// user. It and the office builders get only the variables a program needs
// (and the one the setting names): no credential of the user's, however it is
// kept, reaches them or the model; a command the user approved finds them as
// they are. A script printing tens of megabytes of JSON leaves the core within its
// memory bound.
//
// What the model starts ends when it should, for that user and (when the
// test is root) for root. A walled script that starts a sibling of itself (a
// clone with CLONE_PARENT, which would make it the core's child, outside the
// run) ends at its time limit with the timeout result, at every ABI, and
// leaves the core no child of the run. When the core is killed (kill -9)
// during a walled run or one the user approved, no process of either is
// left, however deep it lies. Process 1 of a walled run, and the keeper of an
// approved one, is the run's init program beside the executable, holding no
// environment of the core's. What an approved background command, an approved
// office builder and an MCP stdio server leave outside their process group (a
// session of its own, a PID namespace of its own) outlives neither a quit of
// the core nor its kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/landlock_abis.hpp"
#include "support/llm_double.hpp"
#include "support/office_builders.hpp"
#include "support/office_suite_walls.hpp"
#include "support/package_index_double.hpp"
#include "support/planted_links.hpp"
#include "support/process_groups.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

// What the user's environment holds beside what a program needs: credentials
// kept in every way users keep them (each value carries a mark to look for
// in what the model is sent), a proxy with a password and variables that
// only look harmless. None reaches a run started without the user's word.
const std::map<std::string, std::string> kUsersOwn = {
    {"DB_PASS", "mark-db-pass"},
    {"SMTP_PASS", "mark-smtp-pass"},
    {"GITLAB_PAT", "glpat-mark-gitlab"},
    {"AZURE_DEVOPS_PAT", "mark-ado-pat"},
    {"PGPASS_ENTRY", "db.example:5432:app:app:mark-pgpass"},
    {"ADO_CONNECTION", "Server=db.example;Database=app;User Id=app;Password=mark-ado-string;"},
    {"JDBC_URL", "jdbc:postgresql://db.example:5432/app?user=app&password=mark-jdbc"},
    {"PG_URL", "postgresql://app@db.example/app?password=mark-pg-query"},
    {"AZURE_STORAGE_CONNECTION_STRING", "DefaultEndpointsProtocol=https;AccountName=a;AccountKey=mark-account-key;"},
    {"SERVICE_ACCOUNT_JSON", R"({"type":"service_account","private_key_id":"mark-service-account"})"},
    {"DEPLOY_KEY", "-----BEGIN OPENSSH PRIVATE KEY-----\nmark-pem-body\n-----END OPENSSH PRIVATE KEY-----"},
    {"HTTP_HEADERS", "Authorization: Basic mark-basic-auth"},
    {"EXTRA_HEADERS", "Bearer mark-bearer"},
    {"UPSTREAM_HOST", "app:mark-schemeless@db.example"},
    {"AWS_SECRET_ACCESS_KEY", "mark-aws-secret"},
    {"GITHUB_TOKEN", "mark-ghp-token"},
    {"PGPASSWORD", "mark-pg-password"},
    {"DATABASE_URL", "postgres://app:mark-database-url@db/x"},
    {"SENTRY_DSN", "https://mark-sentry@o1.ingest.example/1"},
    {"FTP_PROXY", "http://user:mark-proxy-pw@proxy.example:3128"},
    {"PGPASSFILE", "/nowhere/mark-pgpassfile"},
};
// The mark a value of kUsersOwn carries: "mark-" and the letters and dashes after it.
std::string mark_in(const std::string& value) {
  const auto start = value.find("mark-");
  auto end = start;
  while (end < value.size() && (std::islower(static_cast<unsigned char>(value[end])) || value[end] == '-')) ++end;
  return value.substr(start, end - start);
}

// What a program needs, and the one the setting lets pass: each reaches the run as it is.
const std::map<std::string, std::string> kNeeded = {{"LANG", "C.UTF-8"},
                                                    {"TZ", "Asia/Tokyo"},
                                                    {"HTTPS_PROXY", "http://proxy.example:3128"},
                                                    {"NO_PROXY", "127.0.0.1,localhost"},
                                                    {"PASSED_API_KEY", "passed-mark"}};

class WallsForTheUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::landlock_abis_to_test().empty()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  }
  ~WallsForTheUser() override {
    client.reset();
    app.reset();
    model.release_stalls();
    for (const fs::path& home : homes_) {
      std::error_code ec;
      fs::remove_all(home, ec);
    }
  }

  // The program as `user` at that ABI, in a home of the user's own, with its
  // resources in a folder of the user's as a build of the user's own has them.
  // Given `prepare`, that runs on the home first.
  void launch(int abi, uid_t user = ordinary_user(), const std::function<void(const fs::path&)>& prepare = {}) {
    client.reset();
    app.reset();
    const fs::path home = make_temp_dir("ostrel-user-");
    fs::copy(build_dir() / "resources", home / "resources", fs::copy_options::recursive);
    if (prepare) prepare(home);
    std::string office_python = "/usr/bin/python3";
    if (const fs::path python = source_dir() / ".cache/office-python/bin/python3"; fs::exists(python))
      office_python = python.string();
    std::map<std::string, std::string> env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                              {"LLM_API_KEY", "test-key"},
                                              {"LLM_CHAT_PROVIDER", "openai"},
                                              {"LLM_CHAT_MODEL", "gpt-test"},
                                              {"OSTREL_RESOURCE_DIR", (home / "resources").string()},
                                              {"OSTREL_DEV_SOURCE_DIR", ""},
                                              {"OSTREL_PIP_INDEX_URL", index.index_url()},
                                              {"OSTREL_OFFICE_OSS_RUNTIME_DIR",
                                               (source_dir() / "resources/office-runtime-oss").string()},
                                              {"OSTREL_OFFICE_OSS_PYTHON", office_python},
                                              {"OSTREL_UNASKED_RUN_VARIABLES", "PASSED_API_KEY"},
                                              {landlock_abi_setting, std::to_string(abi)}};
    env.insert(kUsersOwn.begin(), kUsersOwn.end());
    env.insert(kNeeded.begin(), kNeeded.end());
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home, .extra_env = env, .user = user});
    homes_.push_back(home);
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
  }
  void model_calls(const std::string& tool, const json& input, const std::string& id) {
    auto response = sse_response({openai_tool_call_frame(0, id, tool, input.dump()), openai_finish_frame("tool_calls"),
                                  sse_done()});
    response.for_streamed_request = true;
    model.enqueue(LlmRoute::openai_chat_completions, std::move(response));
  }
  // The reviewer of a run lets it go without the user.
  void review_allows() {
    auto reply = json_response(
        json{{"choices", {{{"message", {{"role", "assistant"},
                                         {"content", R"({"decision":"allow","risk_level":"low","reason":"builds the file",)"
                                                     R"("audit_label":"Build"})"}}}}}}}
            .dump());
    reply.for_streamed_request = false;
    reply.for_body_containing = "local action permission reviewer";
    model.enqueue(LlmRoute::openai_chat_completions, std::move(reply));
  }
  void model_says(const std::string& text) {
    auto response = test::model_says(text);
    response.for_streamed_request = true;
    model.enqueue(LlmRoute::openai_chat_completions, std::move(response));
  }
  // Runs one turn in "ask" mode, approving whatever it asks, until it ends or,
  // given `until`, until that holds (false when it did not in time); answers
  // the questions' tools.
  std::vector<std::string> turn(const std::string& request_id, const std::string& session_id,
                                const std::function<bool()>& until = {},
                                const std::string& mode = "default_permissions") {
    const json request{{"request", {{"request_id", request_id},
                                    {"session_id", session_id},
                                    {"permission_mode", mode},
                                    {"messages", {{{"role", "user"}, {"content", "go"}}}}}}};
    auto started = client->call("start_chat", request);
    EXPECT_TRUE(started.ok) << started.error;
    std::vector<std::string> asked;
    const auto bound = std::chrono::steady_clock::now() + 240s;
    while (std::chrono::steady_clock::now() < bound) {
      if (until && until()) return asked;
      if (auto question = client->wait_event("chat:approval_required", 50ms)) {
        const std::string key = question->payload.value("tool_call_id", "");
        asked.push_back(question->payload.value("tool_name", ""));
        auto answered = client->call("submit_approval_response", {{"requestId", request_id},
                                                                  {"toolCallId", key},
                                                                  {"approved", true},
                                                                  {"rememberForSession", false}});
        EXPECT_TRUE(answered.ok) << answered.error;
      }
      if (auto done = client->wait_event("chat:done", 50ms)) {
        if (done->payload.value("request_id", "") == request_id && (!until || until())) return asked;
      }
    }
    ADD_FAILURE() << "the turn " << request_id << (until ? " did not come to the state awaited" : " did not end")
                  << "; stderr: " << app->stderr_text();
    return asked;
  }
  // The model writes a script and runs it.
  void model_runs_script(const std::string& name, const std::string& script, int timeout_sec) {
    model_calls("files", {{"action", "write"}, {"path_ref", "@session/scripts/" + name}, {"content", script}},
                "w-" + name);
    model_calls("python", {{"action", "run"}, {"script_ref", "@session/scripts/" + name}, {"timeout_sec", timeout_sec}},
                "run-" + name);
  }
  // The run's init program, the core's one child with these arguments (or,
  // given `leading`, whose arguments begin so), holds nothing of the core's:
  // an executable of its own (its arguments say so to anyone) and, as root
  // can see, no environment.
  void expect_run_init(const std::string& arguments, bool leading = false) {
    std::vector<pid_t> found;
    std::string seen;
    for (pid_t child : children_of(app->pid())) {
      const std::string text = process_text(child, "cmdline");
      seen += " [" + text + "]";
      if (leading ? text.starts_with(arguments) : text == arguments) found.push_back(child);
    }
    ASSERT_EQ(found.size(), 1u) << "the core's children:" << seen;
    if (::geteuid() != 0) return;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(found.front()) + "/exe"), build_dir() / "ostrel-run-init");
    EXPECT_EQ(process_text(found.front(), "environ"), "");
  }
  // The users the program runs as: an ordinary one, and root when the test is.
  static std::vector<uid_t> users() {
    std::vector<uid_t> found{ordinary_user()};
    if (::geteuid() == 0) found.push_back(0);
    return found;
  }
  // The file whose path ends with `tail` under the program's home.
  std::optional<fs::path> found(const std::string& tail) {
    for (const auto& entry : fs::recursive_directory_iterator(app->home()))
      if (entry.path().string().ends_with(tail)) return entry.path();
    return std::nullopt;
  }
  json read_json(const std::string& tail) {
    auto path = found(tail);
    EXPECT_TRUE(path) << tail;
    return path ? json::parse(read_text(*path)) : json();
  }

  const uid_t user_ = ordinary_user();
  LlmDouble model;
  PackageIndexDouble index;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
  std::vector<fs::path> homes_;
};

// Whether the kernel lets `user` make namespaces of its own, asked as the
// field asks it (`unshare`), not as the program does.
bool makes_namespaces(uid_t user) {
  auto made = infra::run_process(
      run_as(user, {.program = "/usr/bin/unshare", .arguments = {"-U", "-m", "-n", "-p", "-f", "-r", "true"}}));
  return made && made->status.exit_code == 0;
}

TEST_F(WallsForTheUser, TheOfficeSuiteAndTheWallsHoldForAnOrdinaryUserAtEveryAbi) {
  // Another process of the user's, outside every run.
  auto victim = infra::ChildProcess::spawn(run_as(user_, {.program = "/bin/sleep", .arguments = {"300"}}), {});
  ASSERT_TRUE(victim) << victim.error();
  const bool namespaces = fs::exists("/usr/bin/unshare") && makes_namespaces(user_);
  const bool renders = fs::exists("/usr/bin/soffice") && fs::exists("/usr/bin/pdftoppm");
  bool approved_once = false;
  for (int abi : landlock_abis_to_test()) {
    SCOPED_TRACE("ABI " + std::to_string(abi));
    launch(abi);
    const std::string session = "s-" + std::to_string(abi);
    for (const OfficeArtifact& artifact : office_artifacts()) {
      const std::string ws = "@session/outputs/" + artifact.task;
      // The builder also notes the names of its environment; the reviewer lets it run unasked.
      const std::string builder = artifact.builder +
                                  "import json\n"
                                  "with open(os.path.join(os.path.dirname(final), 'env.json'), 'w') as out:\n"
                                  "    json.dump(sorted(getattr(os, 'env' + 'iron')), out)\n";
      review_allows();
      model_calls("files", {{"action", "write"}, {"path_ref", ws + "/builder/build.py"}, {"content", builder}},
                  "w-" + artifact.type);
      model_calls("office", {{"action", "run_builder"}, {"artifact_type", artifact.type}, {"workspace_ref", ws},
                             {"builder_ref", ws + "/builder/build.py"}},
                  "b-" + artifact.type);
      model_calls("office", {{"action", "render_inspect"}, {"artifact_type", artifact.type}, {"workspace_ref", ws},
                             {"final_ref", ws + "/final/" + artifact.file}},
                  "i-" + artifact.type);
    }
    // Where no namespace can be made, only Landlock's signal scope (ABI 6 on)
    // keeps a run from the user's processes: below it the probe only asks.
    const bool walled_in = namespaces || abi >= 6;
    const std::string probe =
        "import errno, json, os, signal\n"
        "core, victim = " + std::to_string(app->pid()) + ", " + std::to_string(victim->pid()) + "\n"
        "sent = " + (walled_in ? "signal.SIGTERM" : "0") + "\n"
        "def attempt(action):\n"
        "    try:\n"
        "        action(); return 'done'\n"
        "    except OSError as e:\n"
        "        return errno.errorcode.get(e.errno, str(e.errno))\n"
        "environment = getattr(os, 'env' + 'iron')\n"
        "names = sorted(environment)\n"
        "print(json.dumps(dict(environment)))\n"
        "with open('walls-seen.json', 'w') as out:\n"
        "    json.dump({'core_seen': os.path.exists('/proc/%d' % core),\n"
        "               'core_probed': attempt(lambda: os.kill(core, 0)),\n"
        "               'victim_signalled': attempt(lambda: os.kill(victim, sent)),\n"
        "               'names': names}, out)\n";
    model_calls("files", {{"action", "write"}, {"path_ref", "@session/scripts/probe.py"}, {"content", probe}}, "w-py");
    model_calls("python", {{"action", "run"}, {"script_ref", "@session/scripts/probe.py"}}, "run-py");
    model_says("Done.");
    const std::vector<std::string> asked = turn("r-" + std::to_string(abi), session, {}, "auto_review");
    EXPECT_EQ(asked, std::vector<std::string>{}) << "the script and the builders run without a question";

    for (const OfficeArtifact& artifact : office_artifacts()) {
      SCOPED_TRACE(artifact.type);
      const json qa = read_json("outputs/" + artifact.task + "/qa/inspect-manifest.json")["qa"];
      if (!renders || !namespaces) {
        EXPECT_EQ(qa["render"]["status"], "skipped");
        // The cause is named, not guessed.
        if (renders) {
          EXPECT_NE(qa["render"].value("reason", "").find("needs namespaces of its own"), std::string::npos)
              << qa.dump();
        }
        continue;
      }
      EXPECT_EQ(qa["render"]["status"], "rendered") << qa.dump();
      EXPECT_GE(qa["render"].value("pages", 0), 1) << qa.dump();
      EXPECT_TRUE(found("outputs/" + artifact.task + "/preview/page-1.png"));
      if (artifact.type != "xlsx") continue;
      EXPECT_EQ(qa["formula_values"]["status"], "computed") << qa["formula_values"].dump();
      EXPECT_EQ(qa["formula_values"]["formula_cells"], 5);
      EXPECT_EQ(qa["formula_values"]["valued_cells"], 5);
      std::map<std::string, std::string> errors;
      for (const json& cell : qa["formula_errors"]) errors[cell["cell"]] = cell["value"];
      EXPECT_EQ(errors, (std::map<std::string, std::string>{{"Data!B2", "#DIV/0!"}, {"Data!B3", "#REF!"}}))
          << qa["formula_errors"].dump();
    }
    json seen = read_json("walls-seen.json");
    // What the script and each builder found of the user's environment.
    std::vector<std::pair<std::string, json>> runs = {{"the script", seen["names"]}};
    for (const OfficeArtifact& artifact : office_artifacts())
      runs.emplace_back("the " + artifact.type + " builder", read_json("outputs/" + artifact.task + "/env.json"));
    for (const auto& [run, names] : runs) {
      std::set<std::string> users_own, needed;
      for (const json& name : names) {
        if (kUsersOwn.contains(name)) users_own.insert(name);
        if (kNeeded.contains(name)) needed.insert(name);
      }
      EXPECT_EQ(users_own, std::set<std::string>{}) << run << " got what it does not need";
      EXPECT_EQ(needed.size(), kNeeded.size()) << run << " lacks what a program needs";
      EXPECT_NE(std::ranges::find(names, json("PATH")), names.end()) << run;
    }
    // The model reads what the script printed: the needed values as they are, no mark of the user's own.
    const std::string printed = model.tool_message("run-py");
    for (const auto& [name, value] : kNeeded) EXPECT_NE(printed.find(value), std::string::npos) << name << ": " << printed;
    for (const RecordedRequest& request : model.requests())
      for (const auto& [name, value] : kUsersOwn) {
        const std::string mark = mark_in(value);
        EXPECT_EQ(request.body.find(mark), std::string::npos) << name << " reached the model";
      }
    seen.erase("names");
    if (namespaces) {
      EXPECT_EQ(seen, (json{{"core_seen", false}, {"core_probed", "ESRCH"}, {"victim_signalled", "ESRCH"}}));
    } else if (walled_in) {
      EXPECT_EQ(seen, (json{{"core_seen", true}, {"core_probed", "EPERM"}, {"victim_signalled", "EPERM"}}));
    }
    EXPECT_FALSE(victim->try_wait()) << "the user's other process lives on";

    // A command the user approved runs as shown, with the user's environment.
    if (approved_once) continue;
    approved_once = true;
    model_calls("exec", {{"action", "run"}, {"command", "sh"},
                         {"args", {"-c", "printenv DB_PASS HTTP_HEADERS DATABASE_URL FTP_PROXY > approved-env.txt"}}},
                "x-env");
    model_says("Done.");
    const std::vector<std::string> approved = turn("r-approved", session);
    EXPECT_EQ(approved, std::vector<std::string>{"exec"});
    const auto written = found("approved-env.txt");
    ASSERT_TRUE(written);
    EXPECT_EQ(read_text(*written), kUsersOwn.at("DB_PASS") + "\n" + kUsersOwn.at("HTTP_HEADERS") + "\n" +
                                       kUsersOwn.at("DATABASE_URL") + "\n" + kUsersOwn.at("FTP_PROXY") + "\n");
  }
}

TEST_F(WallsForTheUser, AScriptThatStartsASiblingEndsAtItsTimeLimitAndLeavesTheCoreNoChild) {
  const std::string script = "import ctypes, os, time\n"
                             "libc = ctypes.CDLL(None, use_errno=True)\n"
                             "sibling = libc.syscall(" + std::to_string(SYS_clone) + ", " +
                             std::to_string(CLONE_PARENT | SIGCHLD) + ", 0, 0, 0, 0)\n"
                             "if sibling == 0:\n"
                             "    time.sleep(600); os._exit(0)\n"
                             "print('sibling', sibling, ctypes.get_errno(), flush=True)\n"
                             "time.sleep(600)\n";
  for (uid_t user : users()) {
    for (int abi : landlock_abis_to_test()) {
      const std::string run = std::to_string(user) + "-" + std::to_string(abi);
      SCOPED_TRACE("user " + std::to_string(user) + ", ABI " + std::to_string(abi));
      launch(abi, user);
      const std::vector<pid_t> children = children_of(app->pid());
      model_runs_script("sibling.py", script, 3);
      model_says("Done.");
      EXPECT_EQ(turn("r-" + run, "s-" + run), std::vector<std::string>{}) << "the script runs walled, unasked";
      const std::string result = model.tool_message("run-sibling.py");
      EXPECT_NE(result.find("PYTHON_TIMEOUT"), std::string::npos) << result;
      EXPECT_EQ(children_of(app->pid()), children) << "a child of the run is left";
    }
  }
}

TEST_F(WallsForTheUser, NothingTheModelStartedOutlivesTheCore) {
  const std::string init = std::string("ostrel-run-init\0", 16);
  for (uid_t user : users()) {
    SCOPED_TRACE("user " + std::to_string(user));
    for (bool approved : {false, true}) {
      SCOPED_TRACE(approved ? "approved" : "walled");
      launch(landlock_abis_to_test().front(), user);
      const std::string marker = "runs-end-" + std::to_string(user) + (approved ? "-approved" : "-walled");
      // A process below a process below the run, and one beside them.
      if (approved) {
        const std::string sleeper = "python3 -c 'import time; time.sleep(600)' " + marker;
        const std::string command = "sh -c \"" + sleeper + " & " + sleeper + "; :\" " + marker + " & " + sleeper;
        model_calls("exec", {{"action", "run"}, {"command", "sh"}, {"args", {"-c", command, marker}},
                             {"timeout_sec", 600}},
                    "x-" + marker);
      } else {
        model_runs_script(marker + ".py",
                          "import os, time\n"
                          "def sleeper():\n"
                          "    os.execv('/usr/bin/python3', ['python3', '-c', 'import time; time.sleep(600)', '" +
                              marker + "'])\n"
                          "if os.fork() == 0:\n"
                          "    if os.fork() == 0: sleeper()\n"
                          "    sleeper()\n"
                          "if os.fork() == 0: sleeper()\n"
                          "time.sleep(600)\n",
                          600);
      }
      const auto asked = turn("r-" + marker, "s-" + marker, [&] { return processes_marked(marker).size() >= 4; });
      EXPECT_EQ(asked, approved ? std::vector<std::string>{"exec"} : std::vector<std::string>{});
      ASSERT_GE(processes_marked(marker).size(), 4u) << "the run's processes did not start";
      if (approved) {
        expect_run_init(init + "keep" + '\0' + std::to_string(app->pid()) + '\0', true);
      } else {
        expect_run_init(init);
      }
      ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
      EXPECT_TRUE(processes_marked_end(marker, 60s)) << processes_marked(marker).size() << " still run";
    }
  }
}


// Python that leaves processes marked `marker` outside its process group: a
// grandchild in a session of its own whose parent has ended, and, given
// `namespaces`, `unshare` with process 1 of a user and PID namespace of its
// own below it.
std::string python_leaving(const std::string& marker, bool namespaces) {
  return "import os\n"
         "def leave():\n"
         "    sleeper = ['/usr/bin/python3', '-c', 'import time; time.sleep(600)', '" + marker + "']\n"
         "    if os.fork() == 0:\n"
         "        os.setsid()\n"
         "        if os.fork() == 0: os.execv(sleeper[0], sleeper)\n"
         "        os._exit(0)\n"
         "    os.wait()\n"
         "    if " + (namespaces ? "True" : "False") + " and os.fork() == 0:\n"
         "        os.setsid()\n"
         "        os.execv('/usr/bin/unshare', ['unshare', '-Upf', '--fork'] + sleeper)\n"
         "leave()\n";
}

// A stdio MCP server with one tool, `lookup`, that first leaves processes
// outside its group.
std::string leaving_mcp_server(const std::string& leaving) {
  return leaving +
         "import json, sys\n"
         "for line in sys.stdin:\n"
         "    message = json.loads(line)\n"
         "    if 'id' not in message: continue\n"
         "    method = message.get('method')\n"
         "    if method == 'initialize':\n"
         "        result = {'protocolVersion': message['params'].get('protocolVersion', '2025-06-18'),\n"
         "                  'capabilities': {'tools': {}}, 'serverInfo': {'name': 'leaver', 'version': '1'}}\n"
         "    elif method == 'tools/list':\n"
         "        tool = {'name': 'lookup', 'description': 'Looks up', 'inputSchema': {'type': 'object'}}\n"
         "        result = {'tools': [tool]}\n"
         "    else:\n"
         "        result = {'content': [{'type': 'text', 'text': 'found'}]}\n"
         "    print(json.dumps({'jsonrpc': '2.0', 'id': message['id'], 'result': result}), flush=True)\n";
}

// What the user approved (a background command, an office builder) and an
// MCP stdio server each leave processes outside their process group, one of
// them process 1 of a PID namespace of its own where the kernel lets the user
// make one; when the core quits (SIGTERM) or is killed (kill -9), none is left.
TEST_F(WallsForTheUser, WhatTheUserApprovedEndsWithTheCoreHoweverItDetached) {
  enum class Starter { background_command, office_builder, mcp_server };
  for (uid_t user : users()) {
    const bool namespaces = fs::exists("/usr/bin/unshare") && makes_namespaces(user);
    // Each leaves a sleeper, and `unshare` with one below it.
    const std::size_t left = namespaces ? 3 : 1;
    for (Starter starter : {Starter::background_command, Starter::office_builder, Starter::mcp_server}) {
      for (int end : {SIGTERM, SIGKILL}) {
        const std::string marker = "left-" + std::to_string(user) + "-" + std::to_string(static_cast<int>(starter)) +
                                   "-" + std::to_string(end);
        SCOPED_TRACE(marker);
        const std::string leaving = python_leaving(marker, namespaces);
        const std::string session = "s-" + marker;
        if (starter == Starter::mcp_server) {
          launch(landlock_abis_to_test().front(), user, [&](const fs::path& home) {
            write_text(home / "leaver.py", leaving_mcp_server(leaving));
            const json tool = {{"alias_name", "mcp_leaver__lookup"}, {"original_name", "lookup"},
                               {"description", "Looks up"}, {"input_schema", {{"type", "object"}}},
                               {"role", "unknown"}};
            const json server = {{"name", "leaver"}, {"source", "user"}, {"enabled", true},
                                 {"transport", {{"kind", "stdio"}, {"launcher", "command"},
                                                {"command", "/usr/bin/python3"},
                                                {"args", {(home / "leaver.py").string()}}}},
                                 {"tool_snapshots", json::array({tool})}};
            write_text(home / "Documents/Ostrel/mcp/.state/servers.json",
                       json{{"servers", {{"leaver", server}}}, {"updated_at", nullptr}}.dump());
          });
          model_calls("mcp_leaver__lookup", json::object(), "m-" + marker);
        } else {
          launch(landlock_abis_to_test().front(), user);
          if (starter == Starter::background_command) {
            model_calls("exec", {{"action", "run"}, {"background", true}, {"command", "/usr/bin/python3"},
                                 {"args", {"-c", leaving + "import time\ntime.sleep(600)\n"}}},
                        "x-" + marker);
          } else {
            const std::string ws = "@session/outputs/documents/report";
            model_calls("files", {{"action", "write"}, {"path_ref", ws + "/builder/build.py"},
                                  {"content", leaving + "import time\ntime.sleep(600)\n"}},
                        "w-" + marker);
            model_calls("office", {{"action", "run_builder"}, {"artifact_type", "docx"}, {"workspace_ref", ws},
                                   {"builder_ref", ws + "/builder/build.py"}},
                        "b-" + marker);
          }
        }
        // The builder's call lasts while it sleeps; the others' turns end.
        const auto all_left = [&] { return processes_marked(marker).size() >= left; };
        std::vector<std::string> asked;
        if (starter == Starter::office_builder) {
          asked = turn("r-" + marker, session, all_left);
        } else {
          model_says("Done.");
          asked = turn("r-" + marker, session);
          const auto until = std::chrono::steady_clock::now() + 60s;
          while (!all_left() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        }
        if (starter != Starter::mcp_server) {
          EXPECT_EQ(asked.size(), 1u) << "the user approves what runs";
        }
        ASSERT_TRUE(all_left()) << "the run left nothing behind to end";
        if (end == SIGTERM) {
          EXPECT_EQ(app->terminate(60s), 0) << app->stderr_text();
        } else {
          ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
        }
        EXPECT_TRUE(processes_marked_end(marker, 60s)) << processes_marked(marker).size() << " still run";
      }
    }
  }
}

// Bytes of the files below `folder`.
std::uintmax_t bytes_below(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

// A data script printing rows of JSON to its standard output, unasked: 60 MiB
// of them, then 600 KiB. The core reads the first within its memory bound,
// keeps it as text and says so, and stores no copy of it; the second, whose
// value fits the bound, is read as JSON.
TEST_F(WallsForTheUser, AScriptPrintingMuchJsonKeepsTheCoreWithinItsMemoryBound) {
  launch(landlock_abis_to_test().front());
  const std::string rows =
      "import sys\n"
      "out = sys.stdout\n"
      "out.write('[')\n"
      "row = written = 0\n"
      "while written < int(sys.argv[1]) * 1024:\n"
      "    chunk = ','.join('{\"id\": %d, \"name\": \"row%d\", \"v\": [%d, true, null]}' % (i, i, i)\n"
      "                     for i in range(row, row + 1000))\n"
      "    out.write((',' if row else '') + chunk)\n"
      "    written += len(chunk) + 1\n"
      "    row += 1000\n"
      "out.write(']')\n";
  const std::string session = "s-json";
  // The last request to the model that carries the call's result.
  const auto seen_after = [&](const std::string& call) {
    std::string seen;
    for (const auto& request : model.requests())
      if (request.body.find("\"tool_call_id\":\"" + call + "\"") != std::string::npos) seen = request.body;
    return seen;
  };
  model_calls("files", {{"action", "write"}, {"path_ref", "@session/scripts/rows.py"}, {"content", rows}}, "w-rows");
  model_calls("python", {{"action", "run"}, {"script_ref", "@session/scripts/rows.py"}, {"args", {{{"value_kind", "literal"}, {"value_ref", "61440"}}}}},
              "run-60m");
  model_says("Done.");
  turn("r-60m", session);
  const std::string seen = seen_after("run-60m");
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.find("was not read as JSON"), std::string::npos) << "the result says the output is kept as text";
  EXPECT_EQ(seen.find("row50000"), std::string::npos) << "and it is cut";
  const fs::path folder = app->home() / "Documents/Ostrel/sessions" / session;
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_LT(bytes_below(folder), 4u << 20) << "no copy of the output is stored";

  model_calls("python", {{"action", "run"}, {"script_ref", "@session/scripts/rows.py"}, {"args", {{{"value_kind", "literal"}, {"value_ref", "600"}}}}},
              "run-600k");
  model_says("Done.");
  turn("r-600k", session);
  EXPECT_EQ(seen_after("run-600k").find("was not read as JSON"), std::string::npos);
  const auto stored = found("tool_bundles/r-600k/run-600k/primary/result.json");
  ASSERT_TRUE(stored);
  const json result = json::parse(read_text(*stored));
  ASSERT_TRUE(result.contains("stdout_json")) << "a value the bound holds is read";
  EXPECT_GT(result["stdout_json"].size(), 10'000u);

  const auto peak = peak_resident_bytes(app->pid());
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, core_memory_bound_bytes) << "the core's peak stays within its memory bound";
}

}  // namespace
}  // namespace ostrel::test
