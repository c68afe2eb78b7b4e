// The script inspection report read from files on disk: which names are
// scripts, the bounded read and its decoding, the lines the Python scanner
// is fed, the report's lists, de-duplication and flags, the redaction of
// evidence and the review excerpt.
#include "tools/local_action_review/script_inspection.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// GoogleTest builds a new fixture object for each test, so every test has its own directory and
// file names may repeat between tests.
class ScriptInspection : public testing::Test {
 protected:
  // Removes whatever the test left, including the file without permissions: deleting needs rights
  // on the directory, not on the file.
  ~ScriptInspection() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) const {
    test::write_text(dir_ / name, text);
    return dir_ / name;
  }
  // The outcome has two layers: an empty optional means the name is not a script, and an error
  // inside means the file could not be read. ASSERT macros need a void function, so this one uses
  // EXPECT and returns a null Json on failure rather than dereferencing a missing report.
  Json report(const std::string& name, const std::string& text) const {
    auto outcome = inspect_script_for_review(write(name, text));
    EXPECT_TRUE(outcome && *outcome) << name;
    return outcome && *outcome ? **outcome : Json();
  }
  // Gives each marker as its line number and category, for instance "3 process_spawn", in the
  // order of the report, so comparisons check the order too.
  static std::vector<std::string> marker_lines(const Json& report) {
    std::vector<std::string> lines;
    for (const auto& m : report["risk_markers"])
      lines.push_back(std::to_string(m["line"].get<int>()) + " " + m["category"].get<std::string>());
    return lines;
  }

  fs::path dir_ = test::make_temp_dir();
};

TEST_F(ScriptInspection, TheFileNameExtensionChoosesTheLanguageOrNoReport) {
  // Case is ignored and only the last extension counts, so archive.tar.sh is shell. A leading dot
  // does not hide a later extension: .x.py is Python, while .py alone is in the list below that
  // gives no report.
  const std::vector<std::pair<std::string, std::string>> scripts{
      {"Script.PY", "python"},     {"a.js", "javascript"}, {"b.TS", "javascript"}, {"c.mjs", "javascript"},
      {"d.cjs", "javascript"},     {"e.jsx", "javascript"}, {"f.tsx", "javascript"}, {"g.sh", "shell"},
      {"h.bash", "shell"},         {"i.Zsh", "shell"},      {"archive.tar.sh", "shell"}, {".x.py", "python"},
      {"j.rb", "generic"},         {"k.pl", "generic"}};
  for (const auto& [name, language] : scripts) EXPECT_EQ(report(name, "x\n")["language"], language) << name;

  // No report, and the file is not even opened: a missing one gives none either.
  for (const std::string name : {"run", "notes.txt", "tool.exe", ".py", "a.", "x.py.bak", "..", "py"}) {
    // EXPECT_FALSE tests the outer optional. Had the missing file been opened, the optional would
    // hold an error and count as true.
    EXPECT_FALSE(inspect_script_for_review(dir_ / "missing" / name)) << name;
    // The name .. is the parent directory, so no file can be written under it.
    if (name != "..") {
      EXPECT_FALSE(inspect_script_for_review(write(name, "import os\n"))) << name;
    }
  }
}

TEST_F(ScriptInspection, AFileThatCannotBeReadGivesTheSystemsTextAndNoReport) {
  EXPECT_EQ(inspect_script_for_review(dir_ / "missing.py"),
            std::optional(std::expected<Json, std::string>(std::unexpected("No such file or directory"))));
  // The name passes the extension check, so the failure has to come from the read itself.
  fs::create_directory(dir_ / "folder.sh");
  EXPECT_EQ(inspect_script_for_review(dir_ / "folder.sh"),
            std::optional(std::expected<Json, std::string>(std::unexpected("Is a directory"))));
  const auto locked = write("locked.js", "eval(x)\n");
  fs::permissions(locked, fs::perms::none);
  // Root can read a file whatever its permission bits say, so the check would fail under that
  // user.
  if (::geteuid() != 0) {
    EXPECT_EQ(inspect_script_for_review(locked),
              std::optional(std::expected<Json, std::string>(std::unexpected("Permission denied"))));
  }
}

TEST_F(ScriptInspection, AnEmptyFileGivesTheWholeReportWithEveryKeyInByteOrder) {
  // Lists without findings are written as [] and flags as false, so a reader can count on every
  // key. The guardrail's completeness check relies on this, as a missing flag makes a scan
  // incomplete.
  EXPECT_EQ(report("empty.py", "").dump(),
            R"({"analysis_status":"complete","bytes_scanned":0,"destructive_operation":false,"dynamic_code":false,)"
            R"("env_access":false,"file_mutation":false,"file_reads":[],"file_writes":[],"imports":[],)"
            R"("language":"python","network_access":false,"obfuscation":false,"package_install":false,)"
            R"("permission_change":false,"persistence":false,"privilege_escalation":false,"process_spawn":false,)"
            R"("review_excerpt_redacted":"","risk_facts":[],"risk_markers":[],"sensitive_file_access":false,)"
            R"("truncated":false,"urls":[]})");
}

TEST_F(ScriptInspection, AReportHoldsItsFindingsByteForByte) {
  const auto r = report("job.py",
                        "import os, sys.path as p\n"
                        "\r\n"
                        "with open(\"out.txt\", 'wb') as f:\n"
                        "    api_key = os.environ[\"HOME\"]\r\n"
                        "fetch = \"https://example.com/a?b=1\"\n"
                        "x = 1");
  EXPECT_EQ(r.dump(),
            R"({"analysis_status":"complete","bytes_scanned":135,"destructive_operation":false,"dynamic_code":false,)"
            R"("env_access":true,"file_mutation":true,"file_reads":[],"file_writes":["out.txt"],)"
            R"("imports":["os","sys"],"language":"python","network_access":true,"obfuscation":false,)"
            R"("package_install":false,"permission_change":false,"persistence":false,"privilege_escalation":false,)"
            R"("process_spawn":false,"review_excerpt_redacted":"1: import os, sys.path as p\n3: with open(\"out.txt\", 'wb') as f:\n)"
            R"(4: api_key = [REDACTED_SECRET]]\n5: fetch = \"https://example.com/a?b=1\"",)"
            R"("risk_facts":[{"category":"file_mutation","evidence":"with open(\"out.txt\", 'wb') as f:",)"
            R"("execution_context":"python_file_write","kind":"file_access","line":3,"risk_level":"medium"}],)"
            R"("risk_markers":[{"category":"file_mutation","evidence":"with open(\"out.txt\", 'wb') as f:","line":3},)"
            R"({"category":"credential_access","evidence":"api_key = [REDACTED_SECRET]]","line":4},)"
            R"({"category":"network_access","evidence":"fetch = \"https://example.com/a?b=1\"","line":5}],)"
            R"("sensitive_file_access":false,"truncated":false,"urls":["https://example.com/a?b=1"]})");
}

TEST_F(ScriptInspection, TheReadStopsAt64KiBAndACharacterCutByTheLimitBecomesOneReplacement) {
  // A comment line fills the file so that "é" (two bytes) ends it exactly, or
  // is cut after its first byte when the file is one byte longer.
  auto padded = [](std::size_t total) {
    // The tail is 13 bytes, 11 for the call and 2 for the accented letter. The hash line takes the
    // rest less one byte for its newline, and being a comment it adds no marker.
    const std::string tail = "os.system(\"\xC3\xA9";
    return std::string(total - tail.size() - 1, '#') + "\n" + tail;
  };
  struct Case {
    std::size_t size;
    std::string status;
    std::size_t scanned;
    std::string evidence;
  };
  // At 65536 bytes the file just fits and is complete. One byte more pushes the second byte of the
  // letter over the limit, and the lone first byte is decoded as U+FFFD. At 70000 the call starts
  // at offset 69987, wholly beyond the limit, so no marker is left.
  for (const auto& c : {Case{65536, "complete", 65536, "os.system(\"\xC3\xA9"},
                        Case{65537, "truncated", 65536, "os.system(\"\uFFFD"},
                        Case{70000, "truncated", 65536, ""}}) {
    const auto text = padded(c.size);
    ASSERT_EQ(text.size(), c.size);
    const auto r = report("big.py", text);
    EXPECT_EQ(r["analysis_status"], c.status) << c.size;
    EXPECT_EQ(r["truncated"], c.status == "truncated") << c.size;
    EXPECT_EQ(r["bytes_scanned"], c.scanned) << c.size;
    if (c.evidence.empty()) {
      EXPECT_EQ(r["risk_markers"], Json::array()) << c.size;
    } else {
      // Must be an ASSERT: the next line indexes the first marker.
      ASSERT_EQ(r["risk_markers"].size(), 1u) << c.size;
      EXPECT_EQ(r["risk_markers"][0]["evidence"], c.evidence) << c.size;
    }
  }
}

TEST_F(ScriptInspection, AnyBytesAreScanned) {
  // The zero byte is appended as a counted string because a plain literal would end at it. The two
  // bytes before the bracket are not valid UTF-8.
  std::string text = std::string("eval(\xFF\xFE)\r\nx = \"") + std::string(1, '\0') + "\"\n";
  // With this long line the text is 65019 bytes, still under the limit, so nothing is cut.
  text += std::string(65000, 'a') + "\n";
  const auto r = report("odd.js", text);
  ASSERT_EQ(r["risk_markers"].size(), 1u);
  // Each invalid byte becomes its own replacement character, and the carriage return is not part
  // of the evidence.
  EXPECT_EQ(r["risk_markers"][0]["evidence"], "eval(\uFFFD\uFFFD)");
  EXPECT_EQ(r["risk_markers"][0]["line"], 1);
  // Counts bytes as read from disk. Each replacement takes three bytes in UTF-8, so counting the
  // decoded text would give more.
  EXPECT_EQ(r["bytes_scanned"], text.size());
}

TEST_F(ScriptInspection, PythonCommentsAndDocstringBlocksAreNotScanned) {
  const auto r = report("doc.py",
                        "\"\"\"One-line docstring with os.system\"\"\"\n"  // 1: skipped, opens nothing
                        "os.system('a')\n"                                 // 2
                        "\"\"\"\n"                                         // 3: opens
                        "os.system('b')\n"                                 // 4
                        "\n"                                               // 5: closes nothing
                        "# \"\"\" a comment\n"                             // 6: closes nothing
                        "the end \"\"\"\n"                                 // 7: closes
                        "os.system('c')\n"                                 // 8
                        "'''open with single quotes\n"                     // 9: opens
                        "\"\"\" os.system('d')\n"                          // 10: another delimiter
                        "x''' os.system('e')\n"                            // 11: closes
                        "os.system('f') # \"\"\"\n"                        // 12: not at the start
                        "os.system('g')\n"                                 // 13
                        "'''\n");                                          // 14: opens, never closed
  EXPECT_EQ(marker_lines(r), (std::vector<std::string>{"2 process_spawn", "8 process_spawn", "12 process_spawn",
                                                        "13 process_spawn"}));
  // The excerpt walks the lines again without skipping blocks.
  EXPECT_EQ(r["review_excerpt_redacted"],
            "2: os.system('a')\n8: os.system('c')\n12: os.system('f') # \"\"\"\n13: os.system('g')");
}

TEST_F(ScriptInspection, TheSameEvidenceIsRecordedOncePerCategory) {
  const auto r = report("dup.py",
                        "import os\n\nos.system('ls')\nx = 1\neval(os.environ)\n\n\n\nos.system('ls')\n"
                        "  eval(os.environ)  \n");
  EXPECT_EQ(marker_lines(r), (std::vector<std::string>{"3 process_spawn", "5 credential_access", "5 dynamic_code"}));
}

TEST_F(ScriptInspection, ImportsAndFileTargetsAreCollectedSorted) {
  const auto r = report("io.py",
                        "import os, sys.path as p,json\n"
                        "from collections.abc import Mapping\n"
                        "from . import sibling\n"
                        "from .pkg import thing\n"
                        "import os\n"
                        "f = open(path, \"rb\")\n"
                        "g = open(\"out.txt\", 'wb')\n"
                        "h = open( name , \"r+\")\n"
                        "i = open('plain.txt')\n"
                        "j = reopen(other, 'a')\n"
                        "Path(\"data.json\").write_text(s)\n"
                        "report.write_bytes(b)\n"
                        "k = open(\"\")\n");
  // Only the part before the first dot is kept, so sys.path gives sys and collections.abc gives
  // collections. Relative imports add nothing, and the second import os does not repeat.
  EXPECT_EQ(r["imports"], Json({"collections", "json", "os", "sys"}));
  // An open without a mode counts as a read. A target that is a variable is listed by its name, as
  // path is here, and the empty name in the last line is left out.
  EXPECT_EQ(r["file_reads"], Json({"path", "plain.txt"}));
  // The mode r+ counts as a write. Since reopen also matches, the call name need not be a whole
  // word. For write_text the target is the text inside Path, and for write_bytes it is the
  // variable before the dot.
  EXPECT_EQ(r["file_writes"], Json({"data.json", "name", "other", "out.txt", "report"}));
  // One fact for each of the five writes; the reads add none.
  EXPECT_EQ(r["risk_facts"].size(), 5u);
  EXPECT_EQ(r["file_mutation"], true);
}

TEST_F(ScriptInspection, UrlsAreCollectedInEveryLanguage) {
  const auto r = report("net.sh",
                        "curl -s 'https://b.example/x?y=1'\n"
                        "echo see http://a.example/path) and https://b.example/x?y=1\n"
                        "echo ftp://c.example\n");
  EXPECT_EQ(r["urls"], Json({"http://a.example/path", "https://b.example/x?y=1"}));
  EXPECT_EQ(marker_lines(r), (std::vector<std::string>{"1 network_access", "2 network_access"}));
}

TEST(ScriptEvidenceRedaction, HidesSecretValuesAndSecretLookingLiterals) {
  // Far longer than any normal line, to show that one long run of letters is handled whole, both
  // as the start of a dotted token and as plain text that must stay.
  const std::string long_run(70000, 'a');
  // A secret name needs a word start and a following = or :, so mytoken, token_value and "token x"
  // stay. A quoted value goes with its quotes, but a bare one stops at a blank, comma or bracket.
  // Literals starting with sk- are hidden after any name, from eight characters on: seven stay.
  // Three dotted parts are hidden only if the first is long enough, and one letter fewer leaves
  // the text alone. Letter case follows Unicode, so the Kelvin sign matches k, and no-break and
  // ideographic spaces count as blanks.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"api_key = \"abc123\"", "api_key = [REDACTED_SECRET]"},
      {"API-KEY='q w' rest", "API-KEY=[REDACTED_SECRET] rest"},
      {"password=hunter2, next", "password=[REDACTED_SECRET], next"},
      {"f(token=abc)", "f(token=[REDACTED_SECRET])"},
      {"{secret: xyz}", "{secret: [REDACTED_SECRET]}"},
      {"[apikey:abc]", "[apikey:[REDACTED_SECRET]]"},
      {"token = value and more", "token = [REDACTED_SECRET] and more"},
      {"TOKEN: x", "TOKEN: [REDACTED_SECRET]"},
      {"mytoken = x", "mytoken = x"},
      {"token_value = x", "token_value = x"},
      {"token x", "token x"},
      {"key = \"sk-abcdefgh123\"", "key = \"[REDACTED_SECRET]\""},
      {"SK-ABCDEFGH", "[REDACTED_SECRET]"},
      {"sk-abcdefg", "sk-abcdefg"},
      {"xsk-abcdefgh1", "x[REDACTED_SECRET]"},
      {"auth aaaaaaaaaaaaaaaaaaaaaaaa.bbbbbbbb.cccccccc end", "auth [REDACTED_SECRET] end"},
      {"auth aaaaaaaaaaaaaaaaaaaaaaa.bbbbbbbb.cccccccc end", "auth aaaaaaaaaaaaaaaaaaaaaaa.bbbbbbbb.cccccccc end"},
      {"x" + long_run + ".bbbbbbbb.cccccccc", "[REDACTED_SECRET]"},
      {long_run, long_run},
      {"\xC3\xA9secret = x", "\xC3\xA9secret = x"},
      {"\xC3\xA9 secret = x", "\xC3\xA9 secret = [REDACTED_SECRET]"},
      {"to\u212Aen\u00A0=\u3000x", "to\u212Aen\u00A0=\u3000[REDACTED_SECRET]"},
      {"token = 'sk-abcdefgh123'", "token = [REDACTED_SECRET]"},
      {"", ""},
  };
  // The failure text is cut to 80 bytes so that the 70000-letter cases do not flood the output.
  for (const auto& [text, redacted] : cases) EXPECT_EQ(redact_marker_evidence(text), redacted) << text.substr(0, 80);
}

TEST_F(ScriptInspection, TheExcerptShowsTheLanguagesKeyLinesOrElseTheFirst25) {
  EXPECT_EQ(report("cli.py", "\"\"\"Tool.\"\"\"\nimport os\n\nfrom x import y\nparser = argparse.ArgumentParser()\n"
                             "p.add_argument('--n')\nprint(1)\n")["review_excerpt_redacted"],
            "2: import os\n4: from x import y\n5: parser = argparse.ArgumentParser()\n"
            "6: p.add_argument('--n')");
  // The require on a const line is shown and the one on a let line is not.
  EXPECT_EQ(report("cli.js", "import x from 'y'\nconst a = require('a')\nlet b = require('b')\n")["review_excerpt_redacted"],
            "1: import x from 'y'\n2: const a = require('a')");
  EXPECT_EQ(report("cli.rb", "#!/usr/bin/env ruby\nrequire 'json'\nuse strict;\nputs 1\n")["review_excerpt_redacted"],
            "1: #!/usr/bin/env ruby\n2: require 'json'\n3: use strict;");

  std::string text;
  std::string expected;
  for (int i = 1; i <= 60; ++i) {
    text += i % 2 ? "  echo step " + std::to_string(i) + "  \n" : "\n";
    // Only odd lines hold text, so the 25 shown are 1, 3 and so on up to 49. Blank lines do not
    // use up the allowance, yet the numbers are those of the file, and outer spaces are trimmed.
    if (i % 2 && i <= 49) expected += (expected.empty() ? "" : "\n") + std::to_string(i) + ": echo step " + std::to_string(i);
  }
  EXPECT_EQ(report("plain.sh", text)["review_excerpt_redacted"], expected);

  // Redacted as a whole: a quoted value may run over lines.
  EXPECT_EQ(report("quote.sh", "token = 'abc\neval x'\neval y\n")["review_excerpt_redacted"],
            "1: token = [REDACTED_SECRET]\n3: eval y");

  // Cut to 2,400 characters.
  std::string many;
  // The number makes every line differ, so de-duplication cannot shrink the list, and 300 lines of
  // at least 13 characters run well past the limit.
  for (int i = 0; i < 300; ++i) many += "eval \xC3\xA9t\xC3\xA9 " + std::to_string(i) + "\n";
  const auto excerpt = report("many.sh", many)["review_excerpt_redacted"].get<std::string>();
  EXPECT_TRUE(excerpt.starts_with("1: eval \xC3\xA9t\xC3\xA9 0\n2: eval")) << excerpt.substr(0, 100);
  EXPECT_TRUE(excerpt.ends_with("...")) << excerpt;
  // That is 2,400 characters plus the three dots. Each accented letter is two bytes, so a cut
  // counted in bytes would give a smaller number here.
  EXPECT_EQ(infra::utf8_char_count(excerpt), 2403u);
}

}  // namespace
}  // namespace ostrel::tools
