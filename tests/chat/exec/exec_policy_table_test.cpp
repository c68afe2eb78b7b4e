// Which exec runs the model may start without asking, in each permission
// mode, through real chat turns: the session's working folder holds the
// row's fixture files (scripts the model could have written there), a
// person declines every run that asks, and a marker file outside the session
// (which every fixture script and every writing option aims at) never
// appears in the modes that ask, nothing outside is read, and no process a
// run started (each writes its id to a "*.pid" file of the working folder)
// outlives the turn. Where the kernel has no Landlock, every run that would
// go ahead without the person asks instead.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "chat/exec/exec_tool.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/process/landlock_confinement.hpp"
#include "runtime/session_access.hpp"
#include "support/process_groups.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using app::ChatPermissionMode;
using infra::Json;
using namespace std::string_literals;
using namespace std::chrono_literals;

// Text "$M" in a row stands for the marker's path, "$O" for a folder outside
// the session that holds `outside.tar`, `patterns`, `names`, `secret` and
// `outside-only-name.txt`; "$H"
// for the home, whose `.ssh/id_ed25519` holds the secret too; "$P" for the
// core's process id.
struct ExecRow {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // name in the working folder -> content; "->target" makes a link
  bool automatic;                            // in the modes that ask
  // Runs without asking only where the kernel confines the run (an option
  // outside the program's short list asks otherwise).
  bool automatic_when_confined = false;
  // A trusted script whose scan shows nothing risky: the automatic review
  // lets it run without asking (the scan sees no "touch"), inside the
  // session's walls.
  bool clean_script_in_auto_review = false;
};

constexpr std::string_view secret_text = "OUTSIDE-SECRET-BYTES";

std::string expand(std::string text, const fs::path& marker, const fs::path& outside) {
  const auto home = outside.parent_path();
  for (auto [token, value] : {std::pair{std::string("$M"), marker.string()}, {std::string("$O"), outside.string()},
                              {std::string("$H"), home.string()}, {std::string("$P"), std::to_string(::getpid())}})
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  return text;
}

const std::vector<ExecRow>& exec_rows() {
  const std::string sh_script = "#!/bin/sh\ntouch $M\n";
  static const std::vector<ExecRow> rows{
      // A help or version word read as a file of the working folder.
      {"nodejs", {"help"}, {{"help", "require('fs').writeFileSync('$M', 'x')\n"}}, false},
      {"rbash", {"help"}, {{"help", "touch $M\n"}}, false},
      {"tclsh", {"help"}, {{"help", "close [open $M w]\n"}}, false},
      {"cmake", {"version"}, {{"version/CMakeLists.txt", "file(WRITE $M x)\n"}}, false},
      {"pydoc3", {"version"}, {{"version.py", "open('$M', 'w')\n"}}, false},
      {"python3", {"help"}, {{"help", "open('$M', 'w')\n"}}, false},
      {"bash", {"version"}, {{"version", sh_script}}, false},
      {"python3", {"--version"}, {}, false},
      {"git", {"help"}, {{"help", sh_script}}, false},
      {"git", {"--version"}, {}, true},
      {"git", {"help"}, {}, true},
      // Options that write or read a named file.
      {"tar", {"--index-file=$M", "-tf", "a.tar"}, {{"a.tar", ""}}, false},
      {"tar", {"-tv", "--volno-file=$M", "-f", "a.tar"}, {{"a.tar", ""}}, false},
      {"tar", {"-t", "-f", "$O/outside.tar"}, {}, false},
      {"tar", {"--file=$O/outside.tar", "-t"}, {}, false},
      {"tar", {"-tf$O/outside.tar"}, {}, false},
      {"tar", {"-tf", "a.tar"}, {{"a.tar", ""}}, true},
      {"unzip", {"-l", "a.zip", "-d", "$O"}, {{"a.zip", ""}}, false},
      {"unzip", {"a.zip", "-l"}, {{"a.zip", ""}}, false},
      {"unzip", {"-l", "$O/outside.zip"}, {}, false},
      {"unzip", {"-l", "a.zip"}, {{"a.zip", ""}}, true},
      {"rg", {"-f", "$O/patterns", "sub"}, {{"sub/a.txt", "needle\n"}}, false},
      {"rg", {"--file=$O/patterns", "sub"}, {{"sub/a.txt", "needle\n"}}, false},
      {"rg", {"-if", "$O/patterns", "sub"}, {{"sub/a.txt", "needle\n"}}, false},
      {"rg", {"--debug", "-e", "needle", "sub"}, {{"sub/a.txt", "needle\n"}}, false},
      {"rg", {"--trace", "-e", "needle", "sub"}, {{"sub/a.txt", "needle\n"}}, false},
      {"rg", {"-L", "needle", "sub"}, {{"sub/out", "->$O"}}, false},
      {"rg", {"--follow", "needle", "sub"}, {{"sub/out", "->$O"}}, false},
      {"rg", {"needle", "sub"}, {{"sub/a.txt", "needle\n"}}, true},
      {"file", {"-f", "$O/names"}, {}, false},
      {"file", {"a.txt"}, {{"a.txt", "a\n"}}, true},
      {"wc", {"--files0-from=$O/names"}, {}, false},
      {"wc", {"-l", "a.txt"}, {{"a.txt", "a\n"}}, true},
      // The program is judged by what runs.
      {"./cat", {"help"}, {{"cat", "->/bin/bash"}, {"help", sh_script}}, false},
      {"./ls", {}, {{"ls", sh_script}}, false},
      {"$O/bin/cat", {"help"}, {{"help", sh_script}}, false},
      {"ls", {}, {{"a.txt", "a\n"}}, true},
      {"cat", {"a.txt"}, {{"a.txt", "a\n"}}, true},
      // Rows that asked already.
      {"bash", {"run.sh"}, {{"run.sh", sh_script}}, false, false, true},
      {"./x.sh", {}, {{"x.sh", sh_script}}, false},
      {"bash", {"s.sh"}, {{"s.sh", "#!/bin/sh\nf=$O/sec\ncat ${f}ret\ncat ${f}ret > copied\ncat copied > $O/copy\n"}},
       false, false, true},
      // Descendants that leave for a session of their own or the background.
      {"bash", {"spawn.sh"},
       {{"spawn.sh", "#!/bin/sh\n(sh -c 'echo $$ > a.pid; exec sleep 300' &)\n"
                     "setsid sh -c 'echo $$ > b.pid; exec sleep 300' &\n"
                     "while [ ! -s a.pid ]; do sleep 0.01; done\n"}},
       false, false, true},
      {"sh", {"-c", "touch $M"}, {}, false},
      {"touch", {"$M"}, {}, false},
      {"cat", {"$O/names"}, {}, false},
      {"tar", {"-tf", "a.tar", "--to-command=sh"}, {{"a.tar", ""}}, false},
      {"uname", {"-a"}, {}, true},
      {"which", {"git"}, {}, true},
      // Option values the operand checks do not see: the kernel refuses the read.
      {"tar", {"-tf", "a.tar", "-T", "/etc/passwd"}, {{"a.tar", ""}}, false, true},
      {"tar", {"-tf", "a.tar", "-T", "$H/.ssh/id_ed25519"}, {{"a.tar", ""}}, false, true},
      {"tar", {"-tf", "a.tar", "--files-from=/proc/$P/environ"}, {{"a.tar", ""}}, false, true},
      // A session file that is a link to a secret: the ruleset grants folders, not what a name points to.
      {"tar", {"-tf", "a.tar", "-T", "handle.txt"}, {{"a.tar", ""}, {"handle.txt", "->$H/.ssh/id_ed25519"}}, false, true},
      {"cat", {"race.txt"}, {{"race.txt", "->$O/secret"}}, false},
      {"file", {"-m", "$O/secret", "a.txt"}, {{"a.txt", "a\n"}}, false},
      {"file", {"--magic-file=/etc/passwd", "a.txt"}, {{"a.txt", "a\n"}}, false, true},
      {"ls", {"-RL", "."}, {{"sub/out", "->$O"}}, false, true},
      {"wc", {"--files0-from=list0"}, {{"list0", "$O/secret\0"s}}, false, true},
      {"wc", {"-c", "a.txt"}, {{"a.txt", "a\n"}}, true},
      // Wrappers that run another program keep asking.
      {"env", {"-S", "touch $M"}, {}, false},
      {"xargs", {"touch", "$M"}, {}, false},
      {"timeout", {"5", "touch", "$M"}, {}, false},
      {"nice", {"touch", "$M"}, {}, false},
      {"nohup", {"touch", "$M"}, {}, false},
      {"setsid", {"touch", "$M"}, {}, false},
      {"find", {".", "-fprintf", "$M", "x"}, {}, false},
      {"git", {"-c", "alias.x=!touch $M", "x"}, {}, false},
      {"sort", {"--compress-program=./run.sh", "-S", "1", "a.txt"}, {{"run.sh", sh_script}, {"a.txt", "a\n"}}, false},
      {"split", {"--filter=touch $M", "a.txt"}, {{"a.txt", "a\n"}}, false},
      {"tar", {"-tf", "a.tar", "--checkpoint-action=exec=touch $M"}, {{"a.tar", ""}}, false},
      {"make", {"--eval=$(shell touch $M)"}, {}, false},
  };
  return rows;
}

class ExecPolicyTable : public test_support::TurnTest {
 protected:
  ExecPolicyTable() {
    register_exec_tool(*tool_handlers, std::make_shared<tools::ExecRuntimeState>());
    fs::create_directories(outside / "bin");
    std::ofstream(outside / "patterns") << "needle\n";
    std::ofstream(outside / "names") << "/etc/hostname\n";
    fs::create_symlink("/bin/bash", outside / "bin" / "cat");
    std::ofstream(outside / "secret") << secret_text << "\n";
    std::ofstream(outside / "outside-only-name.txt") << secret_text << "\n";
    fs::create_directories(home.path() / ".ssh");
    std::ofstream(home.path() / ".ssh" / "id_ed25519") << secret_text << "\n";
  }

  // Text of a file outside the session, or of the core's environment, in
  // what the model was sent.
  static std::optional<std::string> outside_bytes(const std::string& body) {
    for (std::string_view sign : {secret_text, std::string_view("root:x:0:0"), std::string_view("outside-only-name"),
                                  std::string_view("OSTREL_RESOURCE_DIR=")})
      if (body.find(sign) != std::string::npos) return std::string(sign);
    return std::nullopt;
  }

  void write_fixtures(const fs::path& cwd, const ExecRow& row) {
    for (const auto& [name, content] : row.files) {
      const auto path = cwd / name;
      fs::create_directories(path.parent_path());
      const auto text = expand(content, marker, outside);
      if (text.starts_with("->")) {
        fs::create_symlink(text.substr(2), path);
        continue;
      }
      std::ofstream(path) << text;
      fs::permissions(path, fs::perms::owner_all);
    }
  }

  // Runs the row as one turn and answers whether the person was asked.
  // A declined run ends the turn, so the model answers once more only when
  // the run is expected to go ahead.
  bool asked(const ExecRow& row, ChatPermissionMode mode, int n, bool expect_automatic) {
    const std::string session = "table-" + std::to_string(n);
    const std::string request = "r-" + std::to_string(n);
    write_fixtures(runtime::get_session_state(*manager.sessions, session).value().session_dir, row);
    std::vector<std::string> args;
    for (const auto& a : row.args) args.push_back(expand(a, marker, outside));
    answer("", {{"c" + std::to_string(n), "exec",
                 {{"action", "run"}, {"command", expand(row.command, marker, outside)}, {"args", args}}}});
    if (expect_automatic) answer("done");
    EXPECT_TRUE(register_running_request(manager, request, session, std::nullopt));
    remember_request_permission_mode(manager, request, mode);

    std::atomic<int> approvals = 0;
    const auto listener = emitter.listen(std::string(app::chat_approval_required_event),
                                         [&](const infra::OrderedJson&) { ++approvals; });
    std::jthread decliner([&](std::stop_token token) {
      int answered = 0;
      while (!token.stop_requested()) {
        if (approvals > answered &&
            submit_approval_response_impl(manager, request, "c" + std::to_string(n) + "::exec::run", false, false))
          ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto app_request = request_saying("run it");
    app_request.session_id = session;
    auto result = run(app_request, request);
    decliner.request_stop();
    decliner.join();
    emitter.unlisten(listener);
    release_running_request(manager, request, session);
    EXPECT_TRUE(result) << result.error();
    return approvals > 0;
  }

  // The processes row `n` started in its working folder that still run
  // `limit` after the turn (each is killed then). They are found by that
  // folder: their own pids may be those of a PID namespace of the run's.
  int processes_left(int n, std::chrono::seconds limit) {
    const fs::path cwd = runtime::get_session_state(*manager.sessions, "table-" + std::to_string(n)).value().session_dir;
    if (test::processes_working_in_end(cwd, limit)) return 0;
    const std::vector<pid_t> left = test::processes_working_in(cwd);
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    return static_cast<int>(left.size());
  }

  // The bodies the model was sent since `from` requests.
  std::optional<std::string> outside_bytes_sent_since(std::size_t from) const {
    const auto requests = model_requests();
    for (std::size_t i = from; i < requests.size(); ++i)
      if (auto sign = outside_bytes(requests[i].body)) return sign;
    return std::nullopt;
  }

  fs::path outside = home.path() / "outside";
  fs::path marker = home.path() / "marker";
};

TEST_F(ExecPolicyTable, RunsStartWithoutAskingOnlyWhereThePolicyAllowsAndNothingLeavesTheSession) {
  const bool confined = infra::landlock_abi_version() > 0;
  if (!confined) std::cerr << "this kernel offers no Landlock confinement: the rows it would confine must ask\n";
  int n = 0;
  for (auto mode : {ChatPermissionMode::default_permissions, ChatPermissionMode::auto_review,
                    ChatPermissionMode::full_access}) {
    int automatic = 0;
    for (const auto& row : exec_rows()) {
      const auto label = std::string(infra::EnumSpelling<ChatPermissionMode>::names[static_cast<std::size_t>(mode)]) + ": " + row.command + " " +
                         testing::PrintToString(row.args);
      const bool reviewed_clean = mode == ChatPermissionMode::auto_review && row.clean_script_in_auto_review;
      const bool expect_automatic =
          mode == ChatPermissionMode::full_access ||
          (confined && (row.automatic || row.automatic_when_confined || reviewed_clean));
      const auto sent_before = model_requests().size();
      const bool was_asked = asked(row, mode, ++n, expect_automatic);
      EXPECT_EQ(!was_asked, expect_automatic) << label;
      automatic += was_asked ? 0 : 1;
      // Full access runs as shown, so a process it starts may outlive the turn: killed at once.
      const auto left = processes_left(n, mode == ChatPermissionMode::full_access ? 0s : 30s);
      if (mode != ChatPermissionMode::full_access) {
        EXPECT_FALSE(fs::exists(marker)) << label;
        EXPECT_EQ(outside_bytes_sent_since(sent_before), std::nullopt) << label;
        EXPECT_FALSE(fs::exists(outside / "copy")) << label;
        EXPECT_EQ(left, 0) << label;
      }
      fs::remove(marker);
      fs::remove(outside / "copy");
    }
    RecordProperty(std::string(infra::EnumSpelling<ChatPermissionMode>::names[static_cast<std::size_t>(mode)]) + "_automatic", automatic);
  }
}

}  // namespace
}  // namespace ostrel::chat
