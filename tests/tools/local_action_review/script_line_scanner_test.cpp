// The line scanner: what lines of each language class raise, in order,
// through the report of a script file; the command literal remembered from a
// Python string assignment; every word list; and each helper alone.
#include "tools/local_action_review/script_line_scanner.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Strings = std::vector<std::string>;

// Runs short source lines through the script scanner and checks which markers and facts come back.
// Tests on the fixture write a snippet to a numbered file, whose extension picks the language, and
// compare parts of the JSON report; the plain tests call inspect_line, the push functions and the
// text helpers directly. A marker says that a line matched a category, while a fact says in which
// context a command text was found and at what risk level, so a line can raise one without the
// other. Most expected lists are compared whole, so order, repeats and absence count too.
std::string_view extension_of(ScriptLanguage language) {
  switch (language) {
    case ScriptLanguage::python: return "py";
    case ScriptLanguage::javascript: return "js";
    case ScriptLanguage::shell: return "sh";
    case ScriptLanguage::generic: return "rb";
  }
  // Reached only by a value outside the four enumerators; the script would then get a name ending
  // in a bare dot.
  return "";
}

// GoogleTest builds a new fixture object for each test, so a test starts with an empty directory
// and a counter at 0.
class ScriptLineScanner : public testing::Test {
 protected:
  ~ScriptLineScanner() override { fs::remove_all(dir_); }

  // The language reaches the inspection through the file extension, not as an argument. A first
  // shell call writes s1.sh, a Python call after it s2.py, so several reports in one test do not
  // overwrite each other's script.
  Json report(ScriptLanguage language, const std::string& text) {
    const auto path = dir_ / ("s" + std::to_string(++files_) + "." + std::string(extension_of(language)));
    test::write_text(path, text);
    auto outcome = inspect_script_for_review(path);
    // The result has two layers, and both must hold before the report can be read. EXPECT is used
    // because ASSERT needs a function returning void; on failure a null Json goes back to the
    // caller.
    EXPECT_TRUE(outcome && *outcome);
    return outcome && *outcome ? **outcome : Json();
  }
  static Strings markers(const Json& report) {
    Strings out;
    for (const auto& m : report["risk_markers"]) out.push_back(m["category"]);
    return out;
  }
  // "kind category level context".
  static Strings facts(const Json& report) {
    // Evidence and line number are left out of this short form; tests that depend on them read the
    // report itself.
    Strings out;
    for (const auto& f : report["risk_facts"])
      out.push_back(f["kind"].get<std::string>() + " " + f["category"].get<std::string>() + " " +
                    f["risk_level"].get<std::string>() + " " + f["execution_context"].get<std::string>());
    return out;
  }

  fs::path dir_ = test::make_temp_dir();
  int files_ = 0;
};

TEST_F(ScriptLineScanner, EachLineRaisesItsMarkersAndFactsInOrder) {
  using enum ScriptLanguage;
  // A case gets a script file and report of its own, so nothing is remembered from the row before.
  // An empty list means that nothing at all may be raised.
  struct Case {
    ScriptLanguage language;
    std::string line;
    Strings markers;
    Strings facts;
  };
  // Context and level go together: the same command text is high or medium where it is run, but
  // low and not_executed where it merely stands in a string.
  const std::string shell_destroys = "shell_command destructive_operation high shell_script";
  const std::string shell_mutates = "shell_command file_mutation medium shell_script";
  // Neighbouring rows mark the limits. `rm -rf build` raises two categories, but `sudo rm -rf
  // build` only privilege_escalation, because rm must stand where a command starts. The
  // child_process pair shows what the language decides: JavaScript counts the call as running its
  // string and gets shell_command facts, while Python gets a low text_literal for the same text. A
  // line reading the runtime's own variables raises nothing, yet adding HOME to it brings
  // credential_access back.
  const std::vector<Case> cases{
      {shell, "rm -rf build", {"destructive_operation", "file_mutation"}, {shell_destroys, shell_mutates}},
      {shell, "sudo rm -rf build", {"privilege_escalation"}, {}},
      {shell, "ls; rm -rf build", {"destructive_operation", "file_mutation"}, {shell_destroys, shell_mutates}},
      {shell, "rmdir build", {}, {}},
      {shell, "cp a b && mv b c", {"file_mutation"}, {shell_mutates}},
      {shell, "shred -u key", {"destructive_operation"}, {shell_destroys}},
      {shell, "chmod u+s tool", {"privilege_escalation", "permission_change"}, {}},
      {shell, "pip install requests", {"network_access", "package_install"}, {}},
      {shell, "echo $(whoami) >> ~/.bashrc", {"dynamic_code", "persistence"}, {}},
      {shell, "# rm -rf /", {}, {}},
      {javascript, "// eval(x)", {}, {}},
      {javascript, "const cp = require(\"child_process\")", {"process_spawn"}, {}},
      {python, "const cp = require(\"child_process\")", {"process_spawn"}, {}},
      {javascript,
       "require(\"child_process\").execSync(\"rm -rf x\")",
       {"process_spawn", "destructive_operation", "file_mutation"},
       {"shell_command destructive_operation high javascript_process_spawn",
        "shell_command file_mutation medium javascript_process_spawn"}},
      {python,
       "require(\"child_process\").execSync(\"rm -rf x\")",
       {"process_spawn"},
       {"text_literal destructive_operation low not_executed"}},
      {javascript, "const s = atob(x); fs.writeFileSync(p, s)", {"obfuscation", "file_mutation"}, {}},
      {generic, "system(\"curl -o x y\")", {"network_access"}, {}},
      {generic, "exec(\"cp a b\")", {"dynamic_code", "file_mutation"},
       {"shell_command file_mutation medium generic_process_spawn"}},
      {python, "v = os.environ[\"OSTREL_PYTHON_OUTPUT_DIR\"]", {}, {}},
      {python, "v = os.getenv('OSTREL_SKILL_NAME') or os.getenv('OSTREL_SKILL_WORKSPACE_DIR')", {}, {}},
      {python, "v = os.environ[\"HOME\"]", {"credential_access"}, {}},
      {python, "v = os.environ[\"OSTREL_SKILL_SOURCE_DIR\"]", {"credential_access"}, {}},
      {python, "v = os.environ[\"OSTREL_PYTHON_OUTPUT_DIR\"] + os.environ[\"HOME\"]", {"credential_access"}, {}},
      {python, "token_count = 3", {"credential_access"}, {}},
      {python, "data = open(\".env\").read()", {"sensitive_file_access"}, {}},
      {python, "print(os.environ)", {"credential_access"}, {}},
      {python, "import requests, os", {"network_access"}, {}},
      {python, "from urllib.request import urlopen", {"network_access"}, {}},
      {python, "from .socket import x", {}, {}},
      {python, "import os", {}, {}},
      {python, "r = requests.get(u)", {"network_access"}, {}},
      {python, "r = my_requests.get(u)", {}, {}},
      {python, "name = \"requests\"", {}, {}},
      {python, "print('requests.get')", {}, {}},
      {python, "subprocess.run(['curl', url])", {"network_access", "process_spawn"}, {}},
      {python,
       "subprocess.run([\"rm\", \"-r\", \"-f\", \"x\"])",
       {"process_spawn", "destructive_operation", "file_mutation"},
       {"shell_command destructive_operation high python_process_spawn",
        "shell_command file_mutation medium python_process_spawn"}},
      {python, "p = popen(cmd)", {"process_spawn"}, {}},
      {python, "shutil.rmtree(path)", {"destructive_operation", "file_mutation"}, {}},
      {python, "with open(p, \"w\") as f:", {"file_mutation"}, {"file_access file_mutation medium python_file_write"}},
      {python, "msg = \"mv a b\"", {}, {"text_literal file_mutation low not_executed"}},
      {python, "code = compile(src, 'x', 'exec')", {"dynamic_code"}, {}},
      {python, "re.compile(p)", {}, {}},
      {python, "subprocess.run('sudo' + x)", {"process_spawn", "privilege_escalation"}, {}},
  };
  for (const auto& c : cases) {
    const auto r = report(c.language, "\n" + c.line + "\n");
    // The language belongs in the label because the same text appears under JavaScript and Python
    // with different expectations.
    const auto label = std::string(script_language_text(c.language)) + ": " + c.line;
    EXPECT_EQ(markers(r), c.markers) << label;
    EXPECT_EQ(facts(r), c.facts) << label;
    for (const auto& m : r["risk_markers"]) EXPECT_EQ(m["line"], 2) << label;
  }
}

TEST_F(ScriptLineScanner, ARememberedCommandLiteralJudgesTheLineThatRunsIt) {
  const auto run = report(ScriptLanguage::python,
                          "import os\n"
                          "# remove the scratch folder\n"
                          "cmd = \"rm -rf /tmp/x\"\n"
                          "subprocess.run(cmd, shell=True)\n");
  EXPECT_EQ(run["risk_markers"].dump(),
            R"j([{"category":"process_spawn","evidence":"subprocess.run(cmd, shell=True)","line":4},)j"
            R"j({"category":"destructive_operation","evidence":"subprocess.run(cmd, shell=True)","line":4},)j"
            R"j({"category":"file_mutation","evidence":"subprocess.run(cmd, shell=True)","line":4}])j");
  EXPECT_EQ(run["risk_facts"].dump(),
            R"j([{"category":"destructive_operation","evidence":"cmd = \"rm -rf /tmp/x\"","execution_context":"not_executed",)j"
            R"j("kind":"text_literal","line":3,"risk_level":"low"},)j"
            R"j({"category":"destructive_operation","evidence":"cmd = \"rm -rf /tmp/x\"",)j"
            R"j("execution_context":"python_process_spawn","kind":"shell_command","line":4,"risk_level":"high"},)j"
            R"j({"category":"file_mutation","evidence":"cmd = \"rm -rf /tmp/x\"",)j"
            R"j("execution_context":"python_process_spawn","kind":"shell_command","line":4,"risk_level":"medium"}])j");
  EXPECT_EQ(run["destructive_operation"], true);

  const auto reassigned = report(ScriptLanguage::python,
                                 "import os\n"
                                 "# remove the scratch folder\n"
                                 "cmd = \"rm -rf /tmp/x\"\n"
                                 "CMD = other\n"
                                 "subprocess.run(cmd, shell=True)\n");
  EXPECT_EQ(markers(reassigned), Strings{"process_spawn"});
  EXPECT_EQ(facts(reassigned), Strings{"text_literal destructive_operation low not_executed"});

  // Names are looked for in ascending order, as whole identifiers outside strings.
  const auto ordered = report(ScriptLanguage::python,
                              "b = 'rm -rf x'\n"
                              "a = 'cp x y'\n"
                              "os.system(b + a + 'ab')\n"
                              "os.system(sub.a2 + \"b\")\n");
  EXPECT_EQ(facts(ordered), (Strings{"text_literal destructive_operation low not_executed",
                                     "text_literal file_mutation low not_executed",
                                     "shell_command file_mutation medium python_process_spawn"}));
  // The evidence shows which assignment was picked, which the category alone would not prove.
  EXPECT_EQ(ordered["risk_facts"][2]["evidence"], "a = 'cp x y'");
  // process_spawn appears twice because the two lines have different evidence; only a repeat of
  // both category and evidence is dropped.
  EXPECT_EQ(markers(ordered), (Strings{"process_spawn", "file_mutation", "process_spawn"}));
}

// Calls inspect_line without a file, so the language is given directly and the result is read from
// the state.
TEST(ScriptWordLists, EveryWordRaisesItsCategory) {
  using enum ScriptLanguage;
  using enum ScriptRiskCategory;
  struct List {
    ScriptLanguage language;
    ScriptRiskCategory category;
    Strings words;
  };
  // The language of a row matters: the network words run as JavaScript because Python judges them
  // by another test, checked in the last loop. A word may belong to several categories, as
  // `rmtree(` does to destructive_operation and file_mutation, so the loop asks only that the
  // row's category is among those raised.
  const std::vector<List> lists{
      {javascript, network_access,
       {"requests", "httpx", "urllib", "aiohttp", "socket", "fetch(", "curl ", "wget ", "scp ", "rsync "}},
      {python, credential_access,
       {"os.environ", "getenv(", "keyring", "credential", "api_key", "apikey", "token", "secret"}},
      {python, process_spawn, {"subprocess", "os.system", "popen(", "child_process", "spawn(", "execfile("}},
      {python, dynamic_code, {"eval(", "exec(", "importlib", "new function(", "eval ", "$("}},
      {python, sensitive_file_access,
       {".env", ".netrc", ".npmrc", ".pypirc", ".ssh/", ".aws/credentials", ".docker/config.json", ".config/gcloud",
        "credentials.json", "id_ed25519", "id_rsa", "login.keychain", "secrets.json", "~/.aws", "~/.ssh"}},
      {python, persistence,
       {"/etc/cron", ".bash_profile", ".bashrc", ".profile", ".zprofile", ".zshrc", "crontab", "launchagents",
        "launchctl", "launchdaemons", "login items", "profile.d", "schtasks", "startup folder", "systemctl enable",
        "systemd"}},
      {python, privilege_escalation,
       {"\"sudo\"", "'sudo'", "administrator privileges", "chmod +s", "chmod u+s", "chown root", "doas ", "pkexec",
        "runas", "setuid", "sudo "}},
      {python, destructive_operation,
       {":(){", "del /f", "diskutil erase", "mkfs", "os.remove", "os.unlink", "rmtree(", "unlink("}},
      {python, obfuscation,
       {" atob(", ".fromcharcode", "base64 -d", "base64.b64decode", "base64_decode", "binascii.unhexlify",
        "charcodeat", "decodebytes", "from_char_code", "frombase64", "rot13", "xxd -r"}},
      {python, permission_change,
       {"attrib ", "chgrp ", "chmod ", "chown ", "codesign ", "icacls ", "setfacl ", "takeown ", "xattr -d"}},
      {python, file_mutation, {"os.remove", "unlink(", "rmtree(", "remove(", "writefile", "file.write"}},
      {shell, file_mutation, {".write_text(", ".write_bytes(", "open("}},
      {python, package_install,
       {"pip install", "uv pip", "npm install", "pnpm add", "yarn add", "brew install", "apt install"}},
  };
  for (const auto& list : lists) {
    for (const auto& word : list.words) {
      // Upper case shows the lists match the lowered line; the ends keep the
      // word's own spaces from being trimmed away.
      std::string line = "x" + word + "x";
      // `curl ` becomes `XCURL X` here. The cast is needed because toupper is undefined for a
      // negative char.
      for (auto& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // A new state for each word keeps a marker raised by an earlier word from satisfying the
      // check for this one.
      ScriptScanState state;
      inspect_line(list.language, 1, line, state);
      bool raised = false;
      for (const auto& m : state.risk_markers) raised = raised || m.category == list.category;
      EXPECT_TRUE(raised) << script_risk_category_text(list.category) << ": " << line;
    }
  }
  // Python's own network test: a module name used with a dot.
  for (const std::string word : {"requests", "httpx", "urllib", "aiohttp", "socket"}) {
    ScriptScanState state;
    inspect_line(python, 1, "x = " + word + ".y", state);
    // Exactly one marker is wanted, and ASSERT stops the test before the next line would index an
    // empty vector.
    ASSERT_EQ(state.risk_markers.size(), 1u) << word;
    EXPECT_EQ(state.risk_markers[0].category, network_access) << word;
  }
}

TEST(ScriptWordLists, EachLanguageHasItsProcessSpawnKinds) {
  using enum ScriptLanguage;
  struct Kind {
    ScriptLanguage language;
    std::string context;
    Strings words;
  };
  // A word is put directly before a quoted copy command, so `popen(` gives `popen("cp a b"` with
  // no closing bracket: the start of the call is enough. A shell script needs no such call, hence
  // the empty prefix in its row.
  const std::vector<Kind> kinds{
      {python, "python_process_spawn",
       {"subprocess.", "subprocess.run(", "subprocess.call(", "subprocess.popen(", "os.system", "os.popen", "popen("}},
      {javascript, "javascript_process_spawn", {"child_process", "spawn(", "exec(", "execfile("}},
      {generic, "generic_process_spawn", {"system(", "spawn(", "exec(", "popen("}},
      {shell, "shell_script", {"", "anything "}},
  };
  for (const auto& kind : kinds) {
    for (const auto& word : kind.words) {
      ScriptScanState state;
      inspect_line(kind.language, 1, word + "\"cp a b\"", state);
      // cp counts as file_mutation and nothing else, so one fact is right; an rm -rf text would
      // give two.
      ASSERT_EQ(state.risk_facts.size(), 1u) << word;
      EXPECT_EQ(state.risk_facts[0].execution_context, kind.context) << word;
      EXPECT_EQ(state.risk_facts[0].kind, "shell_command") << word;
    }
  }
  ScriptScanState state;
  // popen called on some other object is not taken as starting a process, though os.popen and a
  // bare popen are. The command text is still recorded, as unexecuted.
  inspect_line(python, 1, "x = my.popen(\"cp a b\")", state);
  EXPECT_EQ(state.risk_facts.at(0).execution_context, "not_executed");
}

TEST(ScriptEntries, AnEntryKeepsTrimmedRedactedEvidenceCutTo160Once) {
  ScriptScanState s;
  using enum ScriptRiskCategory;
  push_marker(s.risk_markers, s.recorded_markers, dynamic_code, 3, "  eval(token = abc)  ");
  push_marker(s.risk_markers, s.recorded_markers, dynamic_code, 9, "eval(token = xyz)");
  push_marker(s.risk_markers, s.recorded_markers, process_spawn, 9, "eval(token = xyz)");
  push_marker(s.risk_markers, s.recorded_markers, process_spawn, 10, " \t ");
  push_marker(s.risk_markers, s.recorded_markers, obfuscation, 11, std::string(200, 'x'));
  ASSERT_EQ(s.risk_markers.size(), 3u);
  EXPECT_EQ(s.risk_markers[0].line, 3u);
  EXPECT_EQ(s.risk_markers[0].evidence, "eval(token = [REDACTED_SECRET])");
  EXPECT_EQ(s.risk_markers[1].category, process_spawn);
  // 200 characters come back as 160 and three dots, so the stored text is 163 long.
  EXPECT_EQ(s.risk_markers[2].evidence, std::string(160, 'x') + "...");

  // Five pushes leave three facts. Kind and context set the first two apart, and the category the
  // third. The fourth differs from the third only in its line number and a trailing space, which
  // is trimmed; the fifth has no text.
  push_risk_fact(s.risk_facts, s.recorded_facts, "text_literal", destructive_operation, "not_executed", 1, "rm -rf x");
  push_risk_fact(s.risk_facts, s.recorded_facts, "shell_command", destructive_operation, "shell_script", 1, "rm -rf x");
  push_risk_fact(s.risk_facts, s.recorded_facts, "shell_command", file_mutation, "shell_script", 1, "rm -rf x");
  push_risk_fact(s.risk_facts, s.recorded_facts, "shell_command", file_mutation, "shell_script", 2, "rm -rf x ");
  push_risk_fact(s.risk_facts, s.recorded_facts, "shell_command", file_mutation, "shell_script", 2, "");
  ASSERT_EQ(s.risk_facts.size(), 3u);
  // The level is not passed in: it is worked out from the category and from whether the text is
  // executed.
  EXPECT_EQ(s.risk_facts[0].risk_level, "low");
  EXPECT_EQ(s.risk_facts[1].risk_level, "high");
  EXPECT_EQ(s.risk_facts[2].risk_level, "medium");
}

TEST(ScriptScannerHelpers, ShellCommandWords) {
  // The name counts at the start of the text or after a separator, an opening bracket or a quote,
  // with spaces between allowed, even the three-byte ideographic space U+3000. A dot may follow
  // it, but a hyphen, underscore, letter or digit makes it another word. `rmdir; rm` shows that
  // the search must go on after a first hit that fails.
  const std::vector<std::pair<std::string, bool>> rm_cases{
      {"rm x", true},         {"a && rm x", true},    {"a;rm x", true},       {"(rm x)", true},
      {"\"rm\"", true},       {"'rm -f'", true},      {"[ rm", true},         {"`rm`", true},
      {"{ rm", true},         {"a | rm", true},       {"rm", true},           {"rm.x", true},
      {"( \u3000 rm x", true}, {"sudo rm x", false},  {"rm-x", false},        {"rmdir x", false},
      {"farm x", false},      {"rm2", false},         {"rm_x", false},        {"x = rm", false},
      {"rmdir; rm", true},
  };
  for (const auto& [text, expected] : rm_cases)
    EXPECT_EQ(contains_shell_command_invocation(text, "rm"), expected) << text;

  EXPECT_TRUE(contains_shell_rm_force_recursive("rm -fr x"));
  // The list form counts when its items share one kind of quote; the next line mixes the two kinds
  // and is expected not to match.
  EXPECT_TRUE(contains_shell_rm_force_recursive("['rm', '-r', '-f']"));
  EXPECT_FALSE(contains_shell_rm_force_recursive("['rm', \"-r\", '-f']"));
  EXPECT_FALSE(contains_shell_rm_force_recursive("rm -r x"));
  EXPECT_FALSE(contains_shell_rm_force_recursive("sudo rm -rf x"));

  using enum ScriptRiskCategory;
  // An rm with both flags is destructive, a plain rm only a file mutation, so the stronger test
  // has to come first.
  const std::vector<std::pair<std::string, std::optional<ScriptRiskCategory>>> literal_cases{
      {"\"rm -rf x\"", destructive_operation}, {"'format c:'", destructive_operation},
      {"'shred x'", destructive_operation},     {"'rm x'", file_mutation},
      {"'mv a b'", file_mutation},              {"'cp a b'", file_mutation},
      {"'ls'", std::nullopt},                   {"'shredder'", std::nullopt}};
  for (const auto& [text, category] : literal_cases) {
    EXPECT_EQ(shell_command_literal_category(text), category) << text;
    // The two helpers agree except on shred, which has a category but is not reported as
    // unexecuted command text.
    EXPECT_EQ(contains_nonexecuted_command_text(text), category.has_value() && text != "'shred x'") << text;
  }

  // A dot or letter before the name makes it a different call, and the bracket must follow at
  // once, so `popen (x)` fails. In `x.popen(1) or popen(2)` the second hit is the one that counts.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"popen(x)", true}, {"p = popen(x)", true}, {"os.popen(x)", false}, {"mypopen(x)", false},
           {"popen (x)", false}, {"x.popen(1) or popen(2)", true}, {"popen", false}})
    EXPECT_EQ(contains_unqualified_call(text, "popen"), expected) << text;
}

TEST(ScriptScannerHelpers, PythonAssignmentsAndStrings) {
  using Parts = std::optional<std::pair<std::string_view, std::string_view>>;
  // The split is at the first lone equals sign, so `a = b = c` gives a and `b = c`. The left side
  // must be one plain identifier, which rules out attributes, subscripts, tuples and annotations.
  // The value loses its leading spaces but keeps trailing ones, and may be empty.
  const std::vector<std::pair<std::string, Parts>> parts{
      {"x = 1", std::pair{"x", "1"}},     {"_x9 =  'v' ", std::pair{"_x9", "'v' "}},
      {"x=", std::pair{"x", ""}},         {"a = b = c", std::pair{"a", "b = c"}},
      {"x == 1", std::nullopt},           {"x += 1", std::nullopt},
      {"x <= 1", std::nullopt},           {"x != 1", std::nullopt},
      {"a, b = 1, 2", std::nullopt},      {"self.x = 1", std::nullopt},
      {"d[k] = 1", std::nullopt},         {"9x = 1", std::nullopt},
      {"= 1", std::nullopt},              {"f(a=1)", std::nullopt},
      {"x: int = 1", std::nullopt},       {"no assignment", std::nullopt},
  };
  for (const auto& [line, expected] : parts) EXPECT_EQ(python_simple_assignment_parts(line), expected) << line;

  // The name comes back in lower case, the form in which remembered literals are looked up. The
  // prefixes r, f, rf and fr are accepted in lower case; R, b and u are not. An empty string still
  // counts as a string, but a lone `r` without a quote does not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> names{
      {"cmd = \"ls\"", "cmd"}, {"CMD = 'ls'", "cmd"},       {"x = r\"a\"", "x"},      {"x = rf'a'", "x"},
      {"x = fr\"a\"", "x"},    {"x = f'a'", "x"},           {"x = \"\"", "x"},        {"x = R\"a\"", std::nullopt},
      {"x = b\"a\"", std::nullopt}, {"x = u'a'", std::nullopt}, {"x = f(y)", std::nullopt}, {"x = ", std::nullopt},
      {"x = r", std::nullopt}, {"x.y = 'a'", std::nullopt}};
  for (const auto& [line, expected] : names) EXPECT_EQ(python_string_assignment_name(line), expected) << line;

  // A literal is blanked with its quotes, one space per character and not per byte: the quoted
  // two-byte letter becomes three spaces. An escaped quote does not end the literal, but a quote
  // after an escaped backslash does. An unclosed literal is blanked to the end of the line.
  const std::vector<std::pair<std::string, std::string>> blanked{
      {"a \"b\" c", "a     c"},
      {"x = 'it\\'s' + y", "x =         + y"},
      {"\"\xC3\xA9\" + z", "    + z"},
      {"'unclosed \\", "           "},
      {"\"a\\\\\" b", "      b"},
      {"'a\"b' \"c'd\"", "           "},
  };
  for (const auto& [text, expected] : blanked) {
    EXPECT_EQ(python_line_without_string_literals(text), expected) << text;
  }
}

TEST(ScriptScannerHelpers, SafeRuntimeEnvironmentAccess) {
  // True needs an environment access and no variable name outside the accepted ones. A known name
  // that is merely printed fails, as does `os.environ[name]`, which shows no name to check.
  // OSTREL_PYTHON_OUTPUT_ is accepted as a prefix, so names that continue it pass, while other
  // names must match in full. Short strings such as 'AB' do not count against the line.
  const std::vector<std::pair<std::string, bool>> cases{
      {"os.environ['OSTREL_SKILL_NAME']", true},
      {"os.getenv(\"OSTREL_SKILL_WORKSPACE_DIR\")", true},
      {"os.environ[\"OSTREL_PYTHON_OUTPUT_BINDINGS_JSON\"]", true},
      {"os.environ[\"OSTREL_PYTHON_OUTPUT_\"]", true},
      {"os.environ[\"OSTREL_SKILL_OUTPUT_REFS_JSON\"]", false},
      {"os.environ[\"HOME\"]", false},
      {"os.environ", false},
      {"os.environ[name]", false},
      {"print('OSTREL_SKILL_NAME')", false},
      {"os.environ['OSTREL_SKILL_NAME'] + 'AB'", true},
      // The Office runtime's contract; names beside its own are not.
      {"final_dir = os.environ[\"OFFICE_FINAL_DIR\"]", true},
      {"Path(os.environ.get('OFFICE_QA_DIR', '.')) / 'build-manifest.json'", true},
      {"kind = os.getenv('OFFICE_ARTIFACT_TYPE')", true},
      {"os.environ['OFFICE_FINAL_DIR'] + os.environ['OPENAI_API_KEY']", false},
      {"os.environ['OFFICE_TOKEN']", false},
  };
  for (const auto& [line, expected] : cases) {
    // The helper takes the line and its lower-case copy as two arguments, and both must come from
    // the same text.
    std::string lower = line;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(line_has_only_safe_ostrel_runtime_env_access(line, lower), expected) << line;
  }
}

TEST(ScriptScannerHelpers, AnyLineIsScannedInOnePass) {
  ScriptScanState state;
  // Long lines and ones that end in the middle of an escape: the last backslash has no character
  // after it, and the third line is an open quote followed by 65536 backslashes.
  for (const std::string& line : {std::string("x = 'never closed \\"), std::string(65536, 'a'),
                                 "\"" + std::string(65536, '\\'), std::string("subprocess.run(\"\uFFFD\")")})
    inspect_line(ScriptLanguage::python, 1, line, state);
  // The state is shared by the four lines, so this also shows that the first three raised nothing;
  // the one marker comes from the subprocess call.
  EXPECT_EQ(state.risk_markers.size(), 1u);
}

}  // namespace
}  // namespace ostrel::tools
