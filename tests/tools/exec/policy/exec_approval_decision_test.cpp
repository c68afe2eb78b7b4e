/*
 * Pins down the policy that sorts a command into an operation class and derives from it whether
 * the run may go ahead unasked, how risky it is and under which key an approval can be remembered.
 * The fixture builds an input around a temporary session root; tests then add overrides, a
 * resolved program or the confinement flag before asking for a decision. That decision feeds the
 * two builders of remember options, while another function turns the same kind of input into the
 * question and JSON proposal shown for approval. Real folders and symbolic links are created
 * because the outcome depends on where paths lead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_home.hpp"
#include "tools/exec/policy/exec_approval_decision.hpp"
#include "tools/exec/policy/exec_env_spec.hpp"
#include "tools/exec/policy/exec_remember_option.hpp"
#include "tools/exec/policy/exec_run_approval.hpp"
#include "tools/exec/policy/exec_short_digest.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Takes the value without checking for failure, so callers may pass only overrides that
// normalisation accepts.
ExecEnvSpec env_spec(const std::map<std::string, std::string>& vars) { return *normalize_exec_env(vars); }

// A session root with a working folder inside it; the working folder is also
// the only writable root unless a test says otherwise.
class ExecApprovalDecisionTest : public testing::Test {
 protected:
  // The root is made canonical because the temporary folder may itself lie behind a symbolic link,
  // and the tests compare and nest paths below it. root_ has to be declared before cwd_, which is
  // built from it.
  ExecApprovalDecisionTest() : root_(fs::canonical(test::make_temp_dir())), cwd_(root_ / "work") {
    fs::create_directories(cwd_ / "sub");
    std::ofstream(cwd_ / "a.txt") << "a";
  }
  // remove_all deletes a symbolic link itself and does not follow it. One test places a link to
  // /etc inside this folder, so that matters.
  ~ExecApprovalDecisionTest() override { fs::remove_all(root_); }

  // The program stays unresolved and kernel_confinement keeps its default, under which low-risk
  // commands go ahead by themselves. Tests that care about either set it on the returned input.
  // The writable root is the parent of the working folder, so a sibling such as bin also lies
  // inside it.
  ExecRunApprovalInput input(std::string command, Args args, bool background = false) const {
    ExecRunApprovalInput in;
    in.command = std::move(command);
    in.args = std::move(args);
    in.cwd_path = cwd_.string();
    in.cwd_root = root_.string();
    in.background = background;
    in.writable_roots = {root_.string()};
    return in;
  }

  ExecApprovalDecision decide(std::string command, Args args) const {
    return decide_exec_run_approval_with_resolution(input(std::move(command), std::move(args)));
  }

  fs::path root_;
  fs::path cwd_;
};

// One row of the classification table. The expected approval, risk level, network flag and key are
// not stored, since the loop derives them from operation_class.
struct ClassCase {
  std::string command;
  Args args;
  std::string operation_class;
  std::string access_class;  // empty: none
};

ClassCase row(std::string command, Args args, std::string cls, std::string access = "") {
  return {std::move(command), std::move(args), std::move(cls), std::move(access)};
}

TEST_F(ExecApprovalDecisionTest, ClassifiesCommandsAndApprovesOnlyLowRiskReads) {
  // The fallback class: a run that fits no more specific class lands here, asks for approval and,
  // alone among the classes in this table, carries an approval key.
  const std::string local = "local_repeatable_process";
  // Many rows come in pairs that differ in one detail. In `rg needle sub` the first operand is the
  // pattern and sub the target, but `rg -e needle /etc` already has its pattern, so /etc is a
  // target and lies out of scope. `cat new/not-yet.txt` passes because a target has to lie inside
  // the scope, not to exist. `ps aux` falls back to the local class while `ps auxeww` is
  // sensitive, as the added e prints environments. Names match without regard to case, as /bin/LS
  // and SERVER.PEM show.
  const std::vector<ClassCase> cases{
      row("ls", {"-la"}, "safe_read_only"),
      row("/bin/LS", {"sub"}, "safe_read_only"),
      row("ls", {"-R"}, local),
      row("pwd", {}, "safe_read_only"),
      row("cat", {"a.txt"}, "safe_read_only"),
      row("cat", {"new/not-yet.txt"}, "safe_read_only"),
      row("cat", {}, local),
      row("cat", {"../../../../etc/hosts"}, local),
      row("cat", {"/etc/hosts"}, local),
      row("head", {"-n", "5", "a.txt"}, "safe_read_only"),
      row("tail", {"-f", "a.txt"}, local),
      row("rg", {"needle", "sub"}, "safe_read_only"),
      row("rg", {"-e", "needle", "/etc"}, local),
      row("rg", {"--hidden", "needle"}, local),
      // options that start another program
      row("rg", {"--pre", "sh", "needle", "sub"}, local),
      row("rg", {"--pre=./evil", "needle"}, local),
      row("rg", {"--pre-glob", "*.txt", "needle", "sub"}, local),
      row("rg", {"--hostname-bin=./evil", "needle"}, local),
      row("uname", {}, "system_metadata"),
      row("uname", {"-a"}, "system_metadata"),
      row("uname", {"-n"}, local),
      row("date", {"+%s"}, "system_metadata"),
      row("date", {"-u"}, "system_metadata"),
      row("whoami", {}, "system_metadata"),
      row("hostname", {}, "system_metadata"),
      row("hostname", {"-f"}, "system_metadata"),
      // arguments that set the clock or the host name
      row("date", {"-s", "2020-01-01"}, local),
      row("date", {"--set=2020-01-01"}, local),
      row("date", {"010112002024"}, local),
      row("hostname", {"newname"}, local),
      row("hostname", {"-F", "name.txt"}, local),
      row("command", {"-v", "git"}, "tool_probe"),
      row("command", {"git"}, local),
      row("which", {"git"}, "tool_probe"),
      row("which", {"-a"}, local),
      row("git", {"--version"}, "tool_probe"),
      // interpreters and build tools are not probed automatically, whatever the form
      row("python3", {"--version"}, local),
      row("git", {"help"}, "tool_probe"),
      // a help or version word counts only alone, never as an interpreter's operand
      row("python3", {"evil.py", "--version"}, local),
      row("node", {"tool.js", "-h"}, local),
      row("git", {"push", "--help"}, local),
      row("python3", {"help"}, local),
      row("bash", {"version"}, local),
      row("shutdown", {"-h"}, local),
      row("tar", {"-tf", "a.tar"}, "archive_listing"),
      row("tar", {"-t", "-x", "a.tar"}, local),
      row("tar", {"-xtf", "a.tar"}, local),
      row("tar", {"-tf", "a.tar", "-I", "./evil"}, local),
      row("tar", {"-tf", "a.tar", "--use-compress-program=./evil"}, local),
      row("tar", {"-tf", "a.tar", "--to-command=sh"}, local),
      row("tar", {"-tf", "a.tar", "--checkpoint=1", "--checkpoint-action=exec=sh"}, local),
      row("tar", {"-tf", "host:a.tar"}, local),
      row("7z", {"l", "a.7z"}, "archive_listing"),
      row("unzip", {"-l", "a.zip"}, "archive_listing"),
      row("unzip", {"a.zip"}, local),
      row("zipinfo", {"a.zip"}, "archive_listing"),
      row("ps", {"aux"}, local),
      row("ps", {"auxeww"}, "sensitive_read"),
      row("env", {}, "sensitive_read"),
      row("gh", {"auth", "status"}, local),
      row("gh", {"auth", "token"}, "sensitive_read"),
      row("aws", {"configure", "get", "region"}, "sensitive_read"),
      row("cat", {"home/.SSH/config"}, "sensitive_read"),
      row("cat", {".env.local"}, "sensitive_read"),
      row("cat", {"certs/SERVER.PEM"}, "sensitive_read"),
      row("sudo", {"bash", "-c", "id"}, "privilege_system"),
      row("bash", {"-c", "echo hi"}, "shell_trampoline"),
      row("python3", {"-c", "print(1)"}, "shell_trampoline"),
      row("xargs", {"-n1", "sh", "-c", "echo"}, "shell_trampoline"),
      row("bash", {"run.sh"}, local),
      row("ssh", {"-L", "8080:localhost:80", "host"}, "network_remote", "port_forward"),
      row("ssh", {"host"}, "network_remote", "remote_shell"),
      row("scp", {"a.txt", "host:/tmp"}, "network_remote", "remote_transfer"),
      row("nc", {"host", "80"}, "network_remote", "socket_connect"),
      row("rsync", {"-a", "sub", "host:/x"}, "network_remote", "remote_access"),
      row("curl", {"https://example.com/x"}, "network_remote", "http_fetch"),
      row("npm", {"install"}, "supply_chain", "package_install"),
      row("npm", {"run", "test"}, local),
      row("git", {"submodule"}, local),
      row("git", {"submodule", "update"}, "supply_chain", "package_install"),
      row("git", {"clone", "https://example.com/r.git"}, "supply_chain", "package_install"),
      row("sed", {"-i.bak", "s/a/b/", "a.txt"}, "filesystem_mutation"),
      row("sed", {"-n", "1p", "a.txt"}, local),
      row("find", {".", "-delete"}, "filesystem_mutation"),
      row("rm", {"a.txt"}, "filesystem_mutation"),
      // A pattern given through an option leaves every operand a target.
      row("rg", {"--regexp=needle", "/etc"}, local),
      row("rg", {"-iene", "/etc"}, local),
      row("rg", {"--regexp=needle", "sub"}, "safe_read_only"),
      // Long options abbreviated the way the program accepts them.
      row("tar", {"-tf", "a.tar", "--use-compress=./evil"}, local),
      row("tar", {"-tf", "a.tar", "--to-com=sh"}, local),
      row("date", {"--se=2020-01-01"}, local),
      // date prints each line of a file it cannot parse.
      row("date", {"-f", "/etc/hosts"}, local),
      row("date", {"--file=/etc/hosts"}, local),
      // A lone word these programs take as a script, target or package to run.
      row("python3.12", {"version"}, local),
      row("make", {"help"}, local),
      row("uvx", {"version"}, local),
      row("npx", {"help"}, local),
      row("make", {"--version"}, local),
      row("python3.12", {"--version"}, local),
  };
  for (const auto& c : cases) {
    auto d = decide(c.command, c.args);
    auto label = c.command + " " + testing::PrintToString(c.args);
    EXPECT_EQ(d.operation_class, c.operation_class) << label;
    // These four classes are the ones that run unasked. A new low-risk class has to be added here
    // too, or its rows would be expected to be high risk.
    bool automatic = c.operation_class == "safe_read_only" || c.operation_class == "system_metadata" ||
                     c.operation_class == "tool_probe" || c.operation_class == "archive_listing";
    EXPECT_EQ(d.auto_approve, automatic) << label;
    EXPECT_EQ(d.risk_level, automatic ? "low" : "high") << label;
    // The source is set only together with an automatic approval, so an empty value also tells
    // that the user has to be asked.
    EXPECT_EQ(d.auto_approval_source.value_or(""), automatic ? "inspect_allowlist" : "") << label;
    EXPECT_EQ(d.access_class.value_or(""), c.access_class) << label;
    // Supply-chain commands count as networked as well: `npm install` sets the flag, although its
    // access class is package_install and not a remote one.
    EXPECT_EQ(d.networked, c.operation_class == "network_remote" || c.operation_class == "supply_chain") << label;
    // Low-risk runs need no key because they do not ask. The remaining high-risk classes, such as
    // privilege_system or shell_trampoline, have none either, so approving one of them leaves
    // nothing to remember.
    EXPECT_EQ(d.approval_key.has_value(), c.operation_class == local) << label;
  }
}

TEST_F(ExecApprovalDecisionTest, RiskFlagsTakeAwayTheAutomaticApproval) {
  // The same `ls` in the foreground would be a safe read. The background flag overrides the class
  // that the command itself would get, and takes the key away as well.
  auto background = input("ls", {}, true);
  auto d = decide_exec_run_approval_with_resolution(background);
  EXPECT_EQ(d.operation_class, "persistence");
  EXPECT_FALSE(d.approval_key);
  EXPECT_EQ(d.risk_reason, "Command starts a background or persistent process.");

  auto with_env = input("wc", {"-l", "a.txt"});
  // `wc -l a.txt` alone would run unasked; a single override, even DEBUG, moves it to the class
  // that asks.
  with_env.env = env_spec({{"DEBUG", "1"}});
  EXPECT_EQ(decide_exec_run_approval_with_resolution(with_env).operation_class, "local_repeatable_process");

  // A program inside the writable scope is the session's own code.
  fs::create_directories(root_ / "bin");
  auto own = input("ls", {});
  // Only the folder bin exists, not a file named ls in it, so the check rests on the location of
  // the path.
  own.resolved_program = root_ / "bin" / "ls";
  auto own_decision = decide_exec_run_approval_with_resolution(own);
  EXPECT_TRUE(own_decision.facts.program_in_writable_scope);
  EXPECT_EQ(own_decision.operation_class, "local_repeatable_process");
  // The program still lies under cwd_root after this, yet the fact turns false: writable_roots
  // alone decides it.
  own.writable_roots.clear();
  EXPECT_FALSE(decide_exec_run_approval_with_resolution(own).facts.program_in_writable_scope);

  // A symbolic link inside the working folder that leads out of the scope.
  fs::create_directory_symlink("/etc", cwd_ / "out");
  // Read as text, out/hosts stays below the working folder. It is refused because the link is
  // resolved first and leads to /etc/hosts.
  EXPECT_EQ(decide("cat", {"out/hosts"}).operation_class, "local_repeatable_process");
  EXPECT_EQ(decide("ls", {"out"}).operation_class, "local_repeatable_process");
}

TEST_F(ExecApprovalDecisionTest, ExactCommandKeysFollowTheCommandShape) {
  // Dereferences the key unchecked, so it suits only inputs that end up in
  // local_repeatable_process, the class that has one.
  auto key = [&](ExecRunApprovalInput in) { return *decide_exec_run_approval_with_resolution(in).approval_key; };
  // A read-only shape: words "items/list", no flags.
  const std::string joined = "mytool\x1e" + cwd_.string() + "\x1e" + root_.string() +
                             "\x1elocal_repeatable_process\x1e" + "foreground\x1e\x1eread_only_cli::items/list";
  // The key hashes fields separated by \x1e: program, working folder, root, class, foreground
  // mode, an empty field and the shape, in which "Items" has become "items". The first 16 hex
  // digits follow the prefix. The literal above is split before "foreground" because a hex escape
  // takes in every hex digit after it, and the f would otherwise become part of \x1e.
  EXPECT_EQ(key(input("mytool", {"Items", "list"})), "exec.run.command::" + short_sha256_hex(joined, 16));

  // Paging values and flag order do not matter within a read-only shape.
  EXPECT_EQ(key(input("gh", {"pr", "list", "--limit", "5", "--state=open"})),
            key(input("gh", {"pr", "list", "--state=open", "--limit=50"})));
  // --state is a filter and not a paging flag, so its value stays in the key: approving the list
  // of open entries does not cover the closed ones.
  EXPECT_NE(key(input("gh", {"pr", "list", "--state", "open"})), key(input("gh", {"pr", "list", "--state", "closed"})));
  // Outside a read-only shape every argument and its order count.
  EXPECT_NE(key(input("gh", {"pr", "merge", "--limit", "5"})), key(input("gh", {"pr", "merge", "--limit", "6"})));
  EXPECT_NE(key(input("gh", {"pr", "list", "--output", "x"})), key(input("gh", {"pr", "list", "--output", "y"})));
  // mytool is unknown and "a b" is no read-only shape, so swapping the two arguments gives another
  // key.
  EXPECT_NE(key(input("mytool", {"a", "b"})), key(input("mytool", {"b", "a"})));

  auto with_env = [&](std::string value) {
    auto in = input("mytool", {"a", "b"});
    in.env = env_spec({{"DEBUG", std::move(value)}});
    return key(in);
  };
  // The value of an override is part of the key, not just its name; otherwise approving DEBUG=1
  // would also cover DEBUG=2.
  EXPECT_NE(with_env("1"), with_env("2"));
  auto elsewhere = input("mytool", {"a", "b"});
  // An approval given in work does not carry over to work/sub, although both lie under the same
  // root.
  elsewhere.cwd_path = (cwd_ / "sub").string();
  EXPECT_NE(key(elsewhere), key(input("mytool", {"a", "b"})));
}

TEST_F(ExecApprovalDecisionTest, DestinationSummaryNamesTargets) {
  // File targets are shown by their last component only, so sub/a.txt appears as a.txt, and a
  // target outside the session root is named in the same way. A remote target keeps its full
  // address.
  EXPECT_EQ(decide("cat", {"sub/a.txt", "/other/b.txt"}).destination_summary, "Targets a.txt, b.txt");
  EXPECT_EQ(decide("curl", {"-s", "https://example.com/x"}).destination_summary,
            "Remote target https://example.com/x");
  EXPECT_FALSE(decide("pwd", {}).destination_summary);
  auto long_summary = *decide("cat", {std::string(200, 'x')}).destination_summary;
  // "Targets " and 200 letters make 208 characters; the first 120 are kept and three dots added,
  // which gives 123.
  EXPECT_EQ(long_summary.size(), 123u);
  EXPECT_TRUE(long_summary.ends_with("..."));
}

TEST_F(ExecApprovalDecisionTest, RememberOptions) {
  // The broad key: one approval under it covers the whole family, so `bash run.sh`, `cargo test`
  // and `npm run test` share it. An exact key covers just the one command.
  const std::string local_code = "approval.session.local_code_execution";
  struct Case {
    std::string command;
    Args args;
    std::string key;  // empty: no option; "exact": the decision's own key
  };
  // A local script or a development task earns the broad key. `node` with a web address gets only
  // the exact one because its code is not local, and so does `deploy:test`. `bash -c` and `curl`
  // offer nothing since their classes have no key, and `ls` offers nothing since it does not ask.
  for (const auto& c : std::vector<Case>{
           {"bash", {"run.sh"}, local_code},
           {"python3", {"-B", "tool.PY"}, local_code},
           {"node", {"https://example.com/x.js"}, "exact"},
           {"npm", {"run", "test"}, local_code},
           {"npm", {"run", "deploy:test"}, "exact"},
           {"cargo", {"test"}, local_code},
           {"pytest", {}, local_code},
           {"npm", {"run", "test", "--token=abc"}, "exact"},  // credentials withhold the broad option
           {"mytool", {"a"}, "exact"},
           {"bash", {"-c", "echo"}, ""},
           {"curl", {"https://example.com"}, ""},
           {"ls", {}, ""},
       }) {
    auto d = decide(c.command, c.args);
    auto option = build_exec_run_remember_option_for_decision(d);
    auto label = c.command + " " + testing::PrintToString(c.args);
    if (c.key.empty()) {
      EXPECT_FALSE(option) << label;
      continue;
    }
    // ASSERT and not EXPECT, because the lines below dereference the option.
    ASSERT_TRUE(option) << label;
    EXPECT_EQ(option->scope, "session");
    auto auto_review = build_exec_auto_review_remember_option_for_decision(d);
    if (c.key == "exact") {
      EXPECT_EQ(option->key, *d.approval_key) << label;
      EXPECT_FALSE(option->family) << label;
      // Automatic review is offered only along with the broad family key; an exact key always has
      // to come from the plain option.
      EXPECT_FALSE(auto_review) << label;
    } else {
      EXPECT_EQ(option->key, c.key) << label;
      EXPECT_EQ(option->family, "local_code_execution") << label;
      EXPECT_TRUE(auto_review) << label;
    }
  }
}

// Names are trimmed and lowercased, so " Build " counts as build. The part before the colon
// decides: test:unit is accepted but deploy:test is not. That part must match as a whole word,
// which is why "testing" fails.
TEST(ExecProjectTasks, LocalDevelopmentTaskNames) {
  for (const auto& [name, local] : std::vector<std::pair<std::string, bool>>{
           {"test", true}, {"test:unit", true}, {" Build ", true}, {"typecheck", true}, {"deploy:test", false},
           {"db:migrate", false}, {"release-build", false}, {"serve", false}, {"", false}, {"testing", false}}) {
    EXPECT_EQ(project_task_name_is_local_development_task(name), local) << name;
  }
}

TEST_F(ExecApprovalDecisionTest, ProposalForAForegroundRun) {
  // The argument with blanks around it shows two treatments: the preview and the question trim it,
  // while args in the proposal keeps it exactly as the program will receive it.
  auto approval = build_exec_run_approval_with_resolution(input("ls", {" -la "}), "@session/work", 120);
  EXPECT_EQ(approval.question, R"(Allow Ostrel to run local command ls -la in the current session workspace?)");
  const auto expected = infra::Json{
      {"action", "run"},
      {"args", {" -la "}},
      {"background", false},
      {"command", "ls"},
      {"command_preview", "ls -la"},
      {"cwd_path", cwd_.string()},
      {"cwd_ref", "@session/work"},
      {"env_keys", infra::Json::array()},
      {"env_policy", "whitelist_injected_overrides"},
      {"networked", false},
      {"operation_class", "safe_read_only"},
      {"risk_level", "low"},
      {"risk_reason", "Read-only local inspection in the current workspace."},
      {"rollback",
       "Inspect stdout/stderr and revert any workspace file changes manually if the command mutated local state."},
      {"runtime_scope", "workspace_process"},
      {"safer_alternative", "Prefer files for direct file and directory inspection when available."},
      {"summary", "Run local command ls -la"},
      {"timeout_sec", 120},
      {"validation",
       {"Run the command without shell string interpolation; args stay structured.",
        "Restrict the working directory to the current session workspace.",
        "Capture stdout/stderr for follow-up inspection.",
        "Only allow explicitly whitelisted environment-variable overrides."}},
  };
  // Compares the whole object, so an extra field fails the test just as a missing one does.
  // Optional fields such as destination_summary or access_class must therefore be absent here and
  // not empty.
  EXPECT_EQ(approval.proposal, expected);
}

TEST_F(ExecApprovalDecisionTest, ProposalForABackgroundRunShowsCodeChangingOverrides) {
  auto in = input("curl", {"https://example.com"}, true);
  // Mixes one plain override with three that can change which code runs. node_options is in lower
  // case to show that such names are recognised in any case and reported in the spelling they were
  // given.
  in.env = env_spec({{"DEBUG", "1"}, {"PATH", "/tmp/evil:/usr/bin"}, {"PYTHONPATH", "/tmp/mods"}, {"node_options", "-r x"}});
  auto approval = build_exec_run_approval_with_resolution(in, "@session", 5);
  const auto& p = approval.proposal;
  EXPECT_EQ(approval.question,
            "Allow Ostrel to start background command curl https://example.com in the current session workspace?");
  EXPECT_EQ(p["summary"], "Start background command curl https://example.com");
  EXPECT_EQ(p["operation_class"], "persistence");
  EXPECT_EQ(p["rollback"],
            "Use exec action='stop' with the returned process_id to terminate the managed background process.");
  EXPECT_EQ(p["destination_summary"], "Remote target https://example.com");
  // In the foreground `curl` would be network_remote with access class http_fetch. The persistence
  // class replaces that one, and the access class goes with it, while the destination summary
  // above remains.
  EXPECT_FALSE(p.contains("access_class"));
  EXPECT_FALSE(p.contains("safer_alternative"));
  // env_keys lists every override by name, in the byte order of the map, so upper case comes
  // before lower case. Values are shown only for the code-changing ones below, which leaves DEBUG
  // out. The extra parentheses are needed because the preprocessor would split the macro argument
  // at the commas inside the braces.
  EXPECT_EQ(p["env_keys"], (infra::Json{"DEBUG", "PATH", "PYTHONPATH", "node_options"}));
  EXPECT_EQ(p["env_code_overrides"],
            (infra::Json{{"PATH", "/tmp/evil:/usr/bin"}, {"PYTHONPATH", "/tmp/mods"}, {"node_options", "-r x"}}));
  EXPECT_FALSE(build_exec_run_approval_with_resolution(input("ls", {}), "@session", 5).proposal.contains(
      "env_code_overrides"));
}

// Where the kernel cannot confine a run, the operand checks are the only
// guard: a run the policy would approve by itself asks once it carries an
// option outside its program's short list, and says why; where it can, the
// same runs go ahead (the kernel refuses what they would read outside).
TEST_F(ExecApprovalDecisionTest, WithoutKernelConfinementOnlyAllowListedOptionsGoAheadAlone) {
  std::ofstream(cwd_ / "a.tar") << "";
  // Holds only the unconfined outcome, because each row must be approved automatically while the
  // kernel can confine the run.
  struct Case {
    std::string command;
    Args args;
    bool automatic_unconfined;
  };
  // The refused options widen what is read beyond the visible operands. `wc --files0-from=a.txt`
  // and `tar -T a.txt` take further names from a file, so checking a.txt itself says nothing about
  // those. Other rows test the parsing: in `rg -i -e -needle sub` the word -needle is the value of
  // -e and not an option, and after `--` the -n given to `cat` is a file name.
  const std::vector<Case> cases{
      {"ls", {"-la", "sub"}, true},
      {"ls", {"--color=auto", "-1"}, true},
      {"ls", {"-RL", "."}, false},
      {"cat", {"-n", "a.txt"}, true},
      {"head", {"-n", "5", "a.txt"}, true},
      {"head", {"-5", "a.txt"}, true},
      {"tail", {"--lines=3", "a.txt"}, true},
      {"wc", {"-l", "a.txt"}, true},
      {"wc", {"--files0-from=a.txt"}, false},
      {"rg", {"-i", "-e", "-needle", "sub"}, true},
      {"rg", {"--no-ignore", "needle", "sub"}, false},
      {"file", {"-b", "a.txt"}, true},
      {"file", {"--magic-file=a.txt", "a.txt"}, false},
      {"file", {"-m", "a.txt", "a.txt"}, false},
      {"stat", {"-c", "%s", "a.txt"}, true},
      {"tar", {"-t", "-v", "-f", "a.tar"}, true},
      {"tar", {"-tf", "a.tar", "-T", "a.txt"}, false},
      {"tar", {"-tf", "a.tar", "--files-from=a.txt"}, false},
      {"tar", {"-t", "-f", "a.tar", "-Ca"}, false},
      {"date", {"-u", "+%s"}, true},
      {"whoami", {}, true},
      {"git", {"--version"}, true},
      {"cat", {"--", "-n"}, true},
  };
  for (const auto& c : cases) {
    auto in = input(c.command, c.args);
    EXPECT_TRUE(decide_exec_run_approval_with_resolution(in).auto_approve) << c.command << " " << testing::PrintToString(c.args);
    // Only this flag changes between the two decisions, so a different outcome can come from
    // nothing else.
    in.kernel_confinement = false;
    auto unconfined = decide_exec_run_approval_with_resolution(in);
    EXPECT_EQ(unconfined.auto_approve, c.automatic_unconfined) << c.command << " " << testing::PrintToString(c.args);
    if (!unconfined.auto_approve) {
      EXPECT_EQ(unconfined.operation_class, "local_repeatable_process");
      EXPECT_EQ(unconfined.risk_reason, "Local foreground command outside the automatic low-risk allowlist.");
    }
  }
}

}  // namespace
}  // namespace ostrel::tools

namespace ostrel::tools {
namespace {

// A program is judged by the name the command used; a link's target only adds
// risk. Debian's "npm" is a link to "npm-cli.js"; a "cat" that leads to a shell
// is a shell; an alternative that adds a suffix ("which.debianutils") is the
// program it stands for.
TEST_F(ExecApprovalDecisionTest, ALinksTargetAddsAClassButNeverTakesOneAway) {
  // A temporary folder of its own, outside the fixture's writable root. Placed inside that root,
  // the programs would count as the session's own code and `which` would lose its automatic
  // approval for that reason.
  const fs::path bin = test::make_temp_dir();
  std::ofstream(bin / "npm-cli.js") << "#!/usr/bin/env node\n";
  fs::create_symlink(bin / "npm-cli.js", bin / "npm");
  fs::create_symlink("/bin/bash", bin / "cat");
  std::ofstream(bin / "which.debianutils") << "#!/bin/sh\n";
  fs::create_symlink(bin / "which.debianutils", bin / "which");
  struct Case {
    std::string link;
    Args args;
    std::string operation_class;
    bool networked;
  };
  // npm keeps its supply-chain class although its link leads to npm-cli.js. For the link named
  // cat, `-c id` is judged as a shell command because bash is behind it, and even `cat a.txt`,
  // normally a safe read, drops to the class that asks. `which` stays a probe, since the added
  // suffix does not make it another program.
  for (const auto& c : std::vector<Case>{{"npm", {"install", "left-pad"}, "supply_chain", true},
                                         {"npm", {"ci"}, "supply_chain", true},
                                         {"cat", {"-c", "id"}, "shell_trampoline", false},
                                         {"cat", {"a.txt"}, "local_repeatable_process", false},
                                         {"which", {"git"}, "tool_probe", false}}) {
    auto in = input(c.link, c.args);
    in.resolved_program = bin / c.link;
    const auto d = decide_exec_run_approval_with_resolution(in);
    EXPECT_EQ(d.operation_class, c.operation_class) << c.link << " " << testing::PrintToString(c.args);
    EXPECT_EQ(d.networked, c.networked) << c.link;
    // The facts report the name that was used, not the target's, so for the first row this is npm
    // and not npm-cli.js.
    EXPECT_EQ(d.facts.program, c.link);
  }
  // The fixture removes only its own root, so this folder has to be deleted here. The checks above
  // are all EXPECT, so a failed one does not skip this line, and /bin/bash is untouched because
  // only the link goes.
  fs::remove_all(bin);
}

}  // namespace
}  // namespace ostrel::tools
