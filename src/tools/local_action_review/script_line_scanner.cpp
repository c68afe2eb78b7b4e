/*
 * Matches one script line at a time against word lists, regular expressions and small parsers, and
 * adds the markers, facts, imports, file targets and URLs it finds to a ScriptScanState that the
 * caller keeps from line to line. inspect_line builds a LineScan, whose constructor finds the word
 * groups of the lower copy in one pass; run() then mostly tests bits and does costlier work only
 * when a check needs it. Python lines also leave a memory: a string holding a command is kept
 * under its variable's name, and a later spawning line that uses that variable is judged by it.
 * The lines of one script therefore have to arrive in order, with the same state.
 */
#include "tools/local_action_review/script_line_scanner.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>

#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace ostrel::tools {
namespace {

using Category = ScriptRiskCategory;

// Counted in characters, not bytes, and applied after redaction, so a line may keep more than 160
// bytes when it holds multi-byte text.
constexpr std::size_t evidence_chars = 160;

// These kinds serve twice: a non-empty kind tells run() that the line starts a process, and the
// same text becomes the execution context of the facts recorded for it.
constexpr std::string_view python_spawn_kind = "python_process_spawn";
constexpr std::string_view javascript_spawn_kind = "javascript_process_spawn";
constexpr std::string_view shell_spawn_kind = "shell_script";
constexpr std::string_view generic_spawn_kind = "generic_process_spawn";

// The word lists, matched as plain substrings of the lower line.
constexpr std::string_view python_spawn_words[] = {"subprocess.",       "subprocess.run(", "subprocess.call(",
                                                   "subprocess.popen(", "os.system",       "os.popen"};
// Words here have to be written in lower case, since the text they are compared with is lowered
// first: "execfile(" is what finds execFile(.
constexpr std::string_view javascript_spawn_words[] = {"child_process", "spawn(", "exec(", "execfile("};
constexpr std::string_view generic_spawn_words[] = {"system(", "spawn(", "exec(", "popen("};
// Used for import statements and, through one bit per module, for accesses such as "requests.get".
// A name added here takes one more bit of GroupSet.
constexpr std::string_view python_network_modules[] = {"requests", "httpx", "urllib", "aiohttp", "socket"};
// Without a trailing space, unlike the same commands in the next list, because
// contains_shell_command_invocation checks what stands on both sides of the word.
constexpr std::string_view network_commands[] = {"curl", "wget", "scp", "rsync"};
// For the languages other than Python. The space after each command keeps a plain substring match
// from hitting longer words that begin with it, such as "curly".
constexpr std::string_view other_network_words[] = {"requests", "httpx", "urllib", "aiohttp", "socket",
                                                    "fetch(",   "curl ",  "wget ",  "scp ",    "rsync "};
constexpr std::string_view credential_words[] = {"os.environ", "getenv(", "keyring", "credential",
                                                 "api_key",    "apikey",  "token",   "secret"};
constexpr std::string_view process_spawn_words[] = {"subprocess", "os.system", "popen(",
                                                    "child_process", "spawn(", "execfile("};
constexpr std::string_view dynamic_code_words[] = {"eval(", "exec(", "importlib", "new function(", "eval ", "$("};
// ".env" is also a part of "os.environ", so this group is tested on environment_safe_lower() and
// not on the plain lower line.
constexpr std::string_view sensitive_file_words[] = {".env",
                                                     ".netrc",
                                                     ".npmrc",
                                                     ".pypirc",
                                                     ".ssh/",
                                                     ".aws/credentials",
                                                     ".docker/config.json",
                                                     ".config/gcloud",
                                                     "credentials.json",
                                                     "id_ed25519",
                                                     "id_rsa",
                                                     "login.keychain",
                                                     "secrets.json",
                                                     "~/.aws",
                                                     "~/.ssh"};
constexpr std::string_view persistence_words[] = {"/etc/cron",        ".bash_profile", ".bashrc",        ".profile",
                                                  ".zprofile",        ".zshrc",        "crontab",        "launchagents",
                                                  "launchctl",        "launchdaemons", "login items",    "profile.d",
                                                  "schtasks",         "startup folder", "systemctl enable", "systemd"};
// The quoted forms find sudo as an element of an argument list, as in ["sudo", "ls"], where a
// quote and not a space follows the word.
constexpr std::string_view privilege_words[] = {"\"sudo\"",  "'sudo'",  "administrator privileges",
                                                "chmod +s",  "chmod u+s", "chown root",
                                                "doas ",     "pkexec",  "runas",
                                                "setuid",    "sudo "};
constexpr std::string_view destructive_words[] = {":(){", "del /f", "diskutil erase", "mkfs", "os.remove", "os.unlink",
                                                  "rmtree(", "unlink("};
constexpr std::string_view obfuscation_words[] = {" atob(",           ".fromcharcode", "base64 -d",   "base64.b64decode",
                                                  "base64_decode",    "binascii.unhexlify", "charcodeat", "decodebytes",
                                                  "from_char_code",   "frombase64",    "rot13",       "xxd -r"};
constexpr std::string_view permission_words[] = {"attrib ",  "chgrp ",  "chmod ",   "chown ",  "codesign ",
                                                 "icacls ",  "setfacl ", "takeown ", "xattr -d"};
constexpr std::string_view file_mutation_words[] = {"os.remove", "unlink(", "rmtree(", "remove(", "writefile", "file.write"};
// Not consulted for Python, where collect_file_targets reads the open mode and so tells a write
// from a read.
constexpr std::string_view script_file_mutation_words[] = {".write_text(", ".write_bytes(", "open("};
constexpr std::string_view package_install_words[] = {"pip install", "uv pip",   "npm install", "pnpm add",
                                                       "yarn add",    "brew install", "apt install"};

// What the one pass over a lower line looks for: each list above, each
// Python network module on its own, and the two ways to read the environment.
enum WordGroup : unsigned {
  python_spawn_group,
  javascript_spawn_group,
  generic_spawn_group,
  other_network_group,
  credential_group,
  process_spawn_group,
  dynamic_code_group,
  sensitive_file_group,
  persistence_group,
  privilege_group,
  destructive_group,
  obfuscation_group,
  permission_group,
  file_mutation_group,
  script_file_mutation_group,
  package_install_group,
  // "os.environ" and "getenv(" are credential words too. Their own bits let run() know that the
  // environment is read, and not merely that some credential word is present.
  os_environ_group,
  getenv_group,
  network_module_group,  // one group per module, in list order
};

using GroupSet = std::uint64_t;

// The shift is done on a 64-bit one, so a group number has to stay below 64; the assertion below
// checks this for the last module group. With five modules starting at 18, the highest number in
// use is 22.
constexpr GroupSet group_bit(unsigned group) { return GroupSet{1} << group; }
static_assert(network_module_group + std::size(python_network_modules) <= 64);

// Every word of every group, found in one pass: a word is looked for only
// where the text holds its first two bytes, and the words that share a first
// byte are tried together. Words are at least two bytes long.
class WordGroupMatcher {
 public:
  // Collects the words first and builds the index afterwards, because first_ and seconds_ describe
  // positions in the sorted words_. A word added after the sort would not be found reliably.
  WordGroupMatcher() {
    auto add_list = [&](unsigned group, std::span<const std::string_view> words) {
      for (std::string_view word : words) add(group, word);
    };
    add_list(python_spawn_group, python_spawn_words);
    add_list(javascript_spawn_group, javascript_spawn_words);
    add_list(generic_spawn_group, generic_spawn_words);
    add_list(other_network_group, other_network_words);
    add_list(credential_group, credential_words);
    add_list(process_spawn_group, process_spawn_words);
    add_list(dynamic_code_group, dynamic_code_words);
    add_list(sensitive_file_group, sensitive_file_words);
    add_list(persistence_group, persistence_words);
    add_list(privilege_group, privilege_words);
    add_list(destructive_group, destructive_words);
    add_list(obfuscation_group, obfuscation_words);
    add_list(permission_group, permission_words);
    add_list(file_mutation_group, file_mutation_words);
    add_list(script_file_mutation_group, script_file_mutation_words);
    add_list(package_install_group, package_install_words);
    add(os_environ_group, "os.environ");
    add(getenv_group, "getenv(");
    for (unsigned i = 0; i < std::size(python_network_modules); ++i)
      add(network_module_group + i, python_network_modules[i]);

    // Sorting by first byte puts the words that share it side by side, so one range per byte is
    // enough. The cast to unsigned char keeps the order in step with the loop below, which counts
    // bytes from 0 to 255.
    std::ranges::stable_sort(words_, {}, [](const Word& w) { return static_cast<unsigned char>(w.text[0]); });
    std::size_t at = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
      // Written for bytes that begin no word as well. Their range then starts where the next one
      // starts and is empty.
      first_[byte] = static_cast<std::uint16_t>(at);
      while (at < words_.size() && static_cast<unsigned char>(words_[at].text[0]) == byte) {
        const auto second = static_cast<unsigned char>(words_[at].text[1]);
        // A bitmap of 256 bits in four 64-bit parts: the top two bits of the second byte choose
        // the part, the low six the bit. For "mkfs" the second byte is "k", 107, which sets bit 43
        // of part 1 in the row of "m".
        seconds_[byte][second >> 6] |= std::uint64_t{1} << (second & 63);
        ++at;
      }
    }
    // The end of the last range, which lets groups_in read first_[first + 1] even for byte 255.
    first_[256] = static_cast<std::uint16_t>(at);
  }

  // Returns the union of the groups of the words found, without positions or counts. Text of fewer
  // than two bytes gives an empty set, as no word is that short.
  GroupSet groups_in(std::string_view text) const {
    GroupSet found = 0;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i + 1 < size; ++i) {
      const auto first = static_cast<unsigned char>(text[i]);
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // Rejects a position with one table lookup; the words are compared only when some word
      // starts with exactly these two bytes.
      if (!(seconds_[first][second >> 6] & (std::uint64_t{1} << (second & 63)))) continue;
      for (std::size_t w = first_[first]; w < first_[first + 1]; ++w) {
        const std::string_view word = words_[w].text;
        // The length is compared with what is left of the text before the word is compared, and
        // the second byte is checked again because the range holds all words with this first byte.
        // The loop goes on after a hit, since a longer word may start here too, as
        // "subprocess.run(" does after "subprocess.".
        if (word.size() <= size - i && static_cast<unsigned char>(word[1]) == second &&
            text.compare(i, word.size(), word) == 0)
          found |= words_[w].groups;
      }
    }
    return found;
  }

 private:
  // The text is a view of a string literal, so it stays valid for the whole run of the program.
  struct Word {
    std::string_view text;
    GroupSet groups;
  };

  // Merges a word that several lists share into one entry: "exec(" ends up once in words_ with the
  // bits of the JavaScript spawn, generic spawn and dynamic code groups. The linear search runs
  // only while the matcher is built.
  void add(unsigned group, std::string_view word) {
    for (auto& known : words_) {
      if (known.text == word) {
        known.groups |= group_bit(group);
        return;
      }
    }
    words_.push_back({word, group_bit(group)});
  }

  std::vector<Word> words_;
  // Words that begin with byte b lie in words_ from first_[b] up to, but not including, first_[b +
  // 1].
  std::array<std::uint16_t, 257> first_{};
  std::array<std::array<std::uint64_t, 4>, 256> seconds_{};
};

// Built on first use and shared afterwards; the matcher is constant, and C++ makes the
// initialisation of a function's static happen once even with several threads.
const WordGroupMatcher& word_groups() {
  static const WordGroupMatcher matcher;
  return matcher;
}

// A lower line and the word groups it holds.
struct LowerText {
  // A view that owns nothing: the text has to outlive it, and groups has to come from this same
  // text.
  std::string_view text;
  GroupSet groups;

  bool holds(unsigned group) const { return (groups & group_bit(group)) != 0; }
};

// Group 1 is the first argument up to a comma or closing bracket, group 2 a quoted second argument
// with its quotes. On open("a.txt", "w") they are "a.txt" and "w", each still quoted; without a
// quoted second argument group 2 is absent.
const infra::Regex& python_open_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(open\(\s*(?P<target>[^,\)]+)(?:,\s*(?P<mode>["'][^"']+["']))?)");
  return re;
}
// For a path built in place, as in Path("a").write_text(. The next pattern needs a name directly
// before ".write_", so it does not match at this closing bracket and the call is not taken twice.
const infra::Regex& python_path_write_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(Path\(\s*(?P<target>[^\)]+)\s*\)\.write_(?:text|bytes)\()");
  return re;
}
const infra::Regex& python_method_write_re() {
  static const infra::Regex re =
      infra::Regex::fixed(R"((?P<target>[A-Za-z_][A-Za-z0-9_\.]*)\.write_(?:text|bytes)\()");
  return re;
}
// A URL ends at white space, a quote, a backtick, an angle bracket or a closing bracket, so the
// quotes or brackets around it in the source do not become part of it.
const infra::Regex& url_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(https?://[^\s"'`<>)]+)");
  return re;
}
// Finds quoted names of at least three characters made of capitals, digits and underscores. It has
// to run on the line as written, since a lower copy has no capitals left.
const infra::Regex& env_name_literal_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(["']([A-Z][A-Z0-9_]{2,})["'])");
  return re;
}

bool line_holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// An exact comparison, not a substring search: "requests_mock" does not equal "requests".
bool equals_any(std::string_view text, const auto& words) {
  for (std::string_view word : words)
    if (text == word) return true;
  return false;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }
bool is_identifier_char(char c) { return is_ascii_alnum(c) || c == '_'; }
// Neither an identifier character nor ".": what may stand before a bare name.
bool is_name_boundary(char c) { return !is_identifier_char(c) && c != '.'; }

// Where the white space that ends text[0, pos) begins.
std::size_t skip_whitespace_back(std::string_view text, std::size_t pos) {
  // Steps back over one character per round. ASCII is settled by its byte; anything else needs its
  // first byte found before it can be judged.
  while (pos > 0) {
    auto last = static_cast<unsigned char>(text[pos - 1]);
    if (last < 0x80) {
      if (!infra::is_unicode_whitespace(last)) break;
      --pos;
      continue;
    }
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The character that begins at start has to end exactly at pos. If it does not, the bytes are
    // not a whole character and the walk stops there, treating them as text.
    if (start + infra::utf8_char_length(text, start) != pos ||
        !infra::is_unicode_whitespace(infra::utf8_code_point_at(text, start)))
      break;
    pos = start;
  }
  return pos;
}

// The first word of `text` after leading white space, up to the next white space.
std::string_view first_word(std::string_view text) {
  // With "requests as r" the result is "requests"; text without further white space is returned
  // whole, and empty text stays empty.
  text = infra::trim_whitespace_start(text);
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (infra::is_unicode_whitespace(byte)) return text.substr(0, pos);
      ++pos;
      continue;
    }
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(text, pos))) return text.substr(0, pos);
    pos += infra::utf8_char_length(text, pos);
  }
  return text;
}

// Without a dot, find gives npos and substr returns the whole text, so "os.path" and "os" both
// give "os".
std::string_view before_first_dot(std::string_view text) { return text.substr(0, text.find('.')); }

// A file target of a Python call: trimmed, without surrounding quotes.
std::string_view clean_target(std::string_view target) {
  // White space is trimmed twice: outside the quotes, so that they can be seen, and again inside
  // them. A target of nothing but quotes and spaces ends up empty, which the callers skip.
  target = infra::trim_whitespace(target);
  while (!target.empty() && (target.front() == '"' || target.front() == '\'')) target.remove_prefix(1);
  while (!target.empty() && (target.back() == '"' || target.back() == '\'')) target.remove_suffix(1);
  return infra::trim_whitespace(target);
}

// Whether `name` occurs in `text` with "." right after it and a bare-name
// boundary (or the start) right before it.
bool contains_module_access(std::string_view text, std::string_view name) {
  // The search resumes one byte after each hit, so a rejected occurrence does not hide a later
  // one: "my_requests.x(requests.get)" fails at the first place and succeeds at the second.
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if (end < text.size() && text[end] == '.' && (at == 0 || is_name_boundary(text[at - 1]))) return true;
  }
  return false;
}

// Whether `name` occurs in `text` as a whole identifier.
bool contains_identifier(std::string_view text, std::string_view name) {
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    // A dot before the name rules it out but a dot after it does not: "self.cmd" is no use of
    // "cmd", while "cmd.split()" is.
    if ((at == 0 || is_name_boundary(text[at - 1])) && (end == text.size() || !is_identifier_char(text[end])))
      return true;
  }
  return false;
}

bool python_import_names_network_module(std::string_view lower) {
  // Drops the seven characters of "import ", which the caller has to have checked for.
  std::string_view rest = lower.substr(7);
  while (true) {
    const auto comma = rest.find(',');
    // Handles one comma-separated part per round; npos as the length takes the rest of the line
    // for the last part. "import os, urllib.request as r" gives "os", then "urllib", which is in
    // the list.
    if (equals_any(before_first_dot(first_word(infra::trim_whitespace(rest.substr(0, comma)))),
                   python_network_modules))
      return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

bool python_from_names_network_module(std::string_view lower) {
  // Drops the five characters of "from ", checked by the caller, and keeps what precedes " import
  // ". "from urllib.request import urlopen" leaves "urllib.request" and so "urllib"; a relative
  // import starts with a dot and names none of these modules.
  std::string_view rest = lower.substr(5);
  rest = infra::trim_whitespace(rest.substr(0, rest.find(" import ")));
  return !rest.starts_with('.') && equals_any(before_first_dot(rest), python_network_modules);
}

// Tells whether the line starts a process and in which way; an empty result switches off the
// checks in run() that depend on a shell command.
std::optional<std::string_view> process_spawn_kind(ScriptLanguage language, const LowerText& lower) {
  switch (language) {
    case ScriptLanguage::python:
      // The bare call covers a Popen that was imported by name, which carries no "subprocess."
      // before it.
      if (lower.holds(python_spawn_group) || contains_unqualified_call(lower.text, "popen"))
        return python_spawn_kind;
      return std::nullopt;
    case ScriptLanguage::javascript:
      if (lower.holds(javascript_spawn_group)) return javascript_spawn_kind;
      return std::nullopt;
    // In a shell script each line that gets this far counts as running commands, so no word is
    // looked for.
    case ScriptLanguage::shell: return shell_spawn_kind;
    case ScriptLanguage::generic:
      if (lower.holds(generic_spawn_group)) return generic_spawn_kind;
      return std::nullopt;
  }
  return std::nullopt;
}

// Trimmed, redacted and cut: the evidence an entry keeps.
std::string formed_evidence(std::string_view text) {
  // Redaction comes before the cut: a secret cut in two at the limit might no longer look like
  // one, and its first half would stay in the evidence.
  std::string redacted = redact_marker_evidence(infra::trim_whitespace(text));
  // No more bytes than the limit means no more characters either.
  if (redacted.size() <= evidence_chars) return redacted;
  return infra::truncate_chars(redacted, evidence_chars);
}

using RecordedMarkers = ScriptRecordedMarkers;
using RecordedFacts = ScriptRecordedFacts;

void record_marker(std::vector<ScriptRiskMarker>& markers, RecordedMarkers& recorded, Category category,
                   std::size_t line, const std::string& evidence) {
  // Category and evidence form the key, without the line number, so a repeated line keeps the
  // marker of its first occurrence. Empty evidence is refused before anything is recorded.
  if (evidence.empty() || !recorded.emplace(category, evidence).second) return;
  markers.push_back({category, line, evidence});
}

void record_fact(std::vector<ScriptRiskFact>& facts, RecordedFacts& recorded, std::string_view kind,
                 Category category, std::string_view context, std::size_t line, const std::string& evidence) {
  if (evidence.empty() || !recorded.emplace(std::string(kind), category, std::string(context), evidence).second)
    return;
  // The context is tested first, so a command that is only text stays "low" even when its category
  // is destructive. After that file_mutation gives "medium" and the other categories "high".
  std::string level = context == "not_executed" ? "low" : category == Category::file_mutation ? "medium" : "high";
  facts.push_back({std::string(kind), category, std::move(level), std::string(context), line, evidence});
}

// One line under the scanner: the line, its lower copy and what is derived
// from them only when a step needs it.
class LineScan {
 public:
  // Keeps views of both texts and a reference to the state, so all three have to outlive the
  // object. lower_line has to be the lower copy of this same line.
  LineScan(ScriptLanguage language, std::size_t number, std::string_view line, std::string_view lower_line,
           ScriptScanState& state)
      : language_(language),
        number_(number),
        line_(line),
        lower_(lower_line),
        lower_text_{lower_, word_groups().groups_in(lower_)},
        state_(state) {}

  void run() {
    if (language_ == ScriptLanguage::python) {
      collect_imports();
      collect_file_targets();
    }
    collect_urls();
    // The kind is needed by the assignment tracking, the network check and the shell checks below,
    // so it is worked out before them.
    const auto kind = process_spawn_kind(language_, lower_text_);
    // Has to run before remembered_literal: an assignment on this line may replace or drop a
    // command remembered from an earlier one.
    if (language_ == ScriptLanguage::python) track_assignment(kind);
    if (names_network_access(kind)) marker(Category::network_access);

    // The two bits are tested first so that the name pattern runs only on lines that read the
    // environment. A line reading just os.environ["OSTREL_SKILL_NAME"] holds a credential word,
    // yet gets no credential_access marker.
    const bool safe_env = (lower_text_.holds(os_environ_group) || lower_text_.holds(getenv_group)) &&
                          line_has_only_safe_ostrel_runtime_env_access(line_, lower_);
    if (!safe_env && lower_text_.holds(credential_group)) marker(Category::credential_access);
    if (!safe_env && lower_text_.holds(process_spawn_group)) marker(Category::process_spawn);
    // The call to compile has to be unqualified: "compile(src)" counts, "re.compile(p)" does not,
    // because of the dot before the name.
    if (lower_text_.holds(dynamic_code_group) || contains_unqualified_call(lower_, "compile"))
      marker(Category::dynamic_code);
    if (environment_safe_lower().holds(sensitive_file_group)) marker(Category::sensitive_file_access);
    if (lower_text_.holds(persistence_group)) marker(Category::persistence);
    if (lower_text_.holds(privilege_group)) marker(Category::privilege_escalation);

    // Non-null only for a Python line that spawns a process and uses a remembered variable. After
    // cmd = "rm -rf x", the line subprocess.run(cmd, shell=True) yields the destructive literal
    // although it holds no "rm" itself.
    const PythonCommandLiteral* literal = remembered_literal(kind);
    // Facts quote the remembered command when there is one, since that is what would run. Markers
    // keep quoting the line itself.
    auto shell_evidence = [&] { return literal ? formed_evidence(literal->text) : evidence(); };

    // Each of these tests depends on kind: a command name in a line that starts no process is no
    // shell command here. The words of destructive_group in the next check count with or without a
    // process.
    const bool shell_destructive =
        kind && (contains_shell_rm_force_recursive(lower_) || contains_shell_command_invocation(lower_, "format") ||
                 contains_shell_command_invocation(lower_, "shred") ||
                 (literal && literal->category == Category::destructive_operation));
    if (shell_destructive || lower_text_.holds(destructive_group)) marker(Category::destructive_operation);
    // shell_destructive is true only when kind has a value, which makes reading *kind valid.
    if (shell_destructive)
      fact("shell_command", Category::destructive_operation, *kind, shell_evidence());

    if (lower_text_.holds(obfuscation_group)) marker(Category::obfuscation);
    if (lower_text_.holds(permission_group)) marker(Category::permission_change);

    const bool shell_mutation = kind && (contains_shell_command_invocation(lower_, "rm") ||
                                         contains_shell_command_invocation(lower_, "mv") ||
                                         contains_shell_command_invocation(lower_, "cp"));
    // A destructive literal also counts as a file mutation, so one "rm -rf" command is recorded in
    // both categories, as a "high" and a "medium" fact.
    const bool literal_mutation = literal && (literal->category == Category::destructive_operation ||
                                              literal->category == Category::file_mutation);
    // The last group is left out for Python, where a plain open(path) is a read and file_write has
    // already recorded the writes.
    if (shell_mutation || literal_mutation || lower_text_.holds(file_mutation_group) ||
        (language_ != ScriptLanguage::python && lower_text_.holds(script_file_mutation_group)))
      marker(Category::file_mutation);
    if (kind && (shell_mutation || literal_mutation))
      fact("shell_command", Category::file_mutation, *kind, shell_evidence());

    if (lower_text_.holds(package_install_group)) marker(Category::package_install);
  }

 private:
  // Formed on first use and kept, so a line that records nothing is never redacted and one with
  // several markers is redacted once.
  const std::string& evidence() {
    if (!evidence_) evidence_ = formed_evidence(line_);
    return *evidence_;
  }
  void marker(Category category) {
    record_marker(state_.risk_markers, state_.recorded_markers, category, number_, evidence());
  }
  void fact(std::string_view kind, Category category, std::string_view context, const std::string& evidence) {
    record_fact(state_.risk_facts, state_.recorded_facts, kind, category, context, number_, evidence);
  }

  // The lower line with its string literals blanked, so that names inside quotes are not taken for
  // code: print("requests.get") is no network access.
  const std::string& blanked_lower() {
    if (!blanked_lower_) blanked_lower_ = python_line_without_string_literals(lower_);
    return *blanked_lower_;
  }

  // The line with each "os.environ" turned into "os_environ", so that its ".env" does not count as
  // a file name. A separate ".env" on the same line is still found.
  const LowerText& environment_safe_lower() {
    if (!lower_text_.holds(os_environ_group)) return lower_text_;
    if (!environment_safe_text_) {
      std::string text(lower_);
      // The dot is the third character of the match, hence at + 2. The replacement has the same
      // length, so positions stay valid while the loop goes on.
      for (auto at = text.find("os.environ"); at != std::string::npos; at = text.find("os.environ", at + 1))
        text[at + 2] = '_';
      // The string is moved into its member first and the view taken from there. A view of the
      // local string would dangle, and for the same reason a LineScan should not be copied once
      // this is set.
      environment_safe_lower_ = std::move(text);
      environment_safe_text_ = LowerText{*environment_safe_lower_, word_groups().groups_in(*environment_safe_lower_)};
    }
    return *environment_safe_text_;
  }

  void collect_imports() {
    // Reads the line as written, so that the reported modules keep their spelling; the network
    // check works on the lower copy instead.
    if (line_.starts_with("import ")) {
      std::string_view rest = line_.substr(7);
      while (true) {
        const auto comma = rest.find(',');
        auto module = before_first_dot(first_word(infra::trim_whitespace(rest.substr(0, comma))));
        if (!module.empty()) state_.imports.emplace(module);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (line_.starts_with("from ")) {
      // "from . import x" has "." as its first word, which leaves nothing before the dot, so a
      // relative import adds no module.
      auto module = before_first_dot(first_word(line_.substr(5)));
      if (!module.empty()) state_.imports.emplace(module);
    }
  }

  void file_write(std::string_view target) {
    // One write leaves three traces: the target, a marker and a fact. Writing two files on one
    // line gives two targets but a single marker and fact, since the evidence is the same.
    state_.file_writes.emplace(target);
    marker(Category::file_mutation);
    fact("file_access", Category::file_mutation, "python_file_write", evidence());
  }

  // The patterns hold these literals, so a line without them cannot match.
  void collect_file_targets() {
    if (line_holds(line_, "open(")) {
      for (const auto& match : python_open_re().find_all(line_)) {
        const auto target = clean_target(match.group(1));
        if (target.empty()) continue;
        bool write = false;
        // Without a quoted mode the call is a read, which is Python's own default.
        if (match.has_group(2)) {
          std::string mode;
          for (char c : match.group(2))
            if (c != '"' && c != '\'') mode += infra::ascii_lower(c);
          // Any of "w", "a", "x" or "+" makes it a write. For open("log", "ab") the mode is "ab"
          // and the target "log" goes to the writes; "rb" holds none of them and goes to the
          // reads.
          write = mode.find_first_of("wax+") != std::string::npos;
        }
        if (write) file_write(target);
        else state_.file_reads.emplace(target);
      }
    }
    if (!line_holds(line_, ".write_")) return;
    for (const auto* re : {&python_path_write_re(), &python_method_write_re()}) {
      for (const auto& match : re->find_all(line_)) {
        const auto target = clean_target(match.group(1));
        if (!target.empty()) file_write(target);
      }
    }
  }

  void collect_urls() {
    if (!line_holds(line_, "http")) return;
    for (const auto& match : url_re().find_all(line_)) {
      state_.urls.emplace(match.group(0));
      // Repeated for each URL without harm, because the second marker of a line has the same
      // category and evidence and is dropped.
      marker(Category::network_access);
    }
  }

  void track_assignment(std::optional<std::string_view> kind) {
    // Any plain assignment to the name makes the old command stale, whatever the new value is:
    // after cmd = "rm x", the line cmd = other forgets it.
    if (!state_.command_literals.empty()) {
      if (auto parts = python_simple_assignment_parts(line_))
        state_.command_literals.erase(infra::ascii_lowercase(parts->first));
    }
    // Only lines that start no process and have a quote and a command name in command position are
    // taken as command text. A spawning line is judged by the shell checks in run() instead.
    if (kind || (!line_holds(line_, "\"") && !line_holds(line_, "'")) || !contains_nonexecuted_command_text(lower_)) return;
    // shell_command_literal_category has an answer for each word contains_nonexecuted_command_text
    // accepts. A word added to the latter alone would be filed as file_mutation here.
    const auto category = shell_command_literal_category(lower_).value_or(Category::file_mutation);
    fact("text_literal", category, "not_executed", evidence());
    // The fact above is recorded for any such line, even print("rm x"); only a string assigned to
    // a plain name can be recognised later, so only that is remembered.
    if (auto name = python_string_assignment_name(line_))
      state_.command_literals.insert_or_assign(std::move(*name), PythonCommandLiteral{std::string(line_), category});
  }

  bool names_network_access(std::optional<std::string_view> kind) {
    // Outside Python the words alone decide. For Python a module name has to be imported or
    // accessed in code, and a command has to stand on a line that starts a process.
    if (language_ != ScriptLanguage::python) return lower_text_.holds(other_network_group);
    if (lower_.starts_with("import ") && python_import_names_network_module(lower_)) return true;
    if (lower_.starts_with("from ") && python_from_names_network_module(lower_)) return true;
    // The bit is tested first, so the blanked copy is made only for a line that holds the module's
    // name somewhere.
    for (unsigned i = 0; i < std::size(python_network_modules); ++i)
      if (lower_text_.holds(network_module_group + i) &&
          contains_module_access(blanked_lower(), python_network_modules[i]))
        return true;
    if (!kind) return false;
    // subprocess.run(["curl", url]) matches here: a quote stands on each side of the command.
    for (std::string_view command : network_commands)
      if (contains_shell_command_invocation(lower_, command)) return true;
    return false;
  }

  const PythonCommandLiteral* remembered_literal(std::optional<std::string_view> kind) {
    if (language_ != ScriptLanguage::python || !kind || state_.command_literals.empty()) return nullptr;
    // The keys are lower case, hence the lower text. The pointer leads into the state's own
    // container and holds until that entry is replaced or erased, which run() does not do after
    // this point.
    for (const auto& [name, literal] : state_.command_literals)
      if (contains_identifier(blanked_lower(), name)) return &literal;
    return nullptr;
  }

  ScriptLanguage language_;
  std::size_t number_;
  std::string_view line_;
  // Declared before lower_text_, and has to stay so: members are initialised in order of
  // declaration, and lower_text_ is computed from this one.
  std::string_view lower_;
  LowerText lower_text_;
  ScriptScanState& state_;
  // This and the optionals below are caches, empty until first asked for and valid for this one
  // line.
  std::optional<std::string> evidence_;
  std::optional<std::string> blanked_lower_;
  std::optional<std::string> environment_safe_lower_;
  std::optional<LowerText> environment_safe_text_;
};

}  // namespace

// Equal keys give equal hashes, which is all a hashed container needs; different keys may collide
// and are then told apart by comparison.
std::size_t ScriptEntryKeyHash::operator()(const std::pair<ScriptRiskCategory, std::string>& key) const noexcept {
  return std::hash<std::string>{}(key.second) * 31 + static_cast<std::size_t>(key.first);
}

std::size_t ScriptEntryKeyHash::operator()(
    const std::tuple<std::string, ScriptRiskCategory, std::string, std::string>& key) const noexcept {
  const std::hash<std::string> text;
  // The tuple holds kind, category, context and evidence in this order, the same as the key built
  // in record_fact.
  std::size_t h = text(std::get<3>(key));
  h = h * 31 + text(std::get<0>(key));
  h = h * 31 + text(std::get<2>(key));
  return h * 31 + static_cast<std::size_t>(std::get<1>(key));
}

std::string_view script_risk_category_text(ScriptRiskCategory category) {
  // Indexed by the value of the category, so the texts have to stand in the order of the
  // enumerators. A category added without a text here would get an empty one.
  static constexpr std::array<std::string_view, script_risk_category_count> texts{
      "credential_access", "destructive_operation", "dynamic_code",       "file_mutation",
      "network_access",    "obfuscation",           "package_install",    "permission_change",
      "persistence",       "privilege_escalation",  "process_spawn",      "sensitive_file_access"};
  return texts[static_cast<std::size_t>(category)];
}

std::string_view script_language_text(ScriptLanguage language) {
  switch (language) {
    case ScriptLanguage::python: return "python";
    case ScriptLanguage::javascript: return "javascript";
    case ScriptLanguage::shell: return "shell";
    case ScriptLanguage::generic: return "generic";
  }
  // Reached only by a value that is none of the enumerators.
  return "generic";
}

// For callers that hold raw text: it is trimmed, redacted and cut here, so that it is compared
// with the markers of inspect_line in the same form.
void push_marker(std::vector<ScriptRiskMarker>& markers, RecordedMarkers& recorded, ScriptRiskCategory category,
                 std::size_t line, std::string_view evidence) {
  record_marker(markers, recorded, category, line, formed_evidence(evidence));
}

void push_risk_fact(std::vector<ScriptRiskFact>& facts, RecordedFacts& recorded, std::string_view kind,
                    ScriptRiskCategory category, std::string_view execution_context, std::size_t line,
                    std::string_view evidence) {
  record_fact(facts, recorded, kind, category, execution_context, line, formed_evidence(evidence));
}

void inspect_line(ScriptLanguage language, std::size_t line_number, std::string_view line, ScriptScanState& state) {
  // Empty lines and lines whose first characters begin a comment are skipped for every language,
  // before the lower copy is made. Such a line also leaves the remembered commands untouched.
  if (line.empty() || line.starts_with('#') || line.starts_with("//")) return;
  // A named local, because the scan keeps only a view of it; it lives until run() has returned.
  const std::string lower = infra::ascii_lowercase(line);
  LineScan(language, line_number, line, lower, state).run();
}

// For a caller that already has the lower copy. It has to be the ASCII lower case of the same
// line, since the words and the remembered names are matched in lower case.
void inspect_line(ScriptLanguage language, std::size_t line_number, std::string_view line, std::string_view lower_line,
                  ScriptScanState& state) {
  if (line.empty() || line.starts_with('#') || line.starts_with("//")) return;
  LineScan(language, line_number, line, lower_line, state).run();
}

// The bracket has to follow the name directly, and neither an identifier character nor a dot may
// precede it: "popen(x)" counts, "os.popen(x)" and "my_popen(x)" do not.
bool contains_unqualified_call(std::string_view text, std::string_view name) {
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if (end < text.size() && text[end] == '(' && (at == 0 || is_name_boundary(text[at - 1]))) return true;
  }
  return false;
}

// Finds the word in command position: at the start of the text or, white space aside, after a
// separator, and not continued by a letter, digit, "-" or "_". "ls; rm x" holds "rm", while "farm
// x" and "rm-old" do not.
bool contains_shell_command_invocation(std::string_view text, std::string_view word) {
  static constexpr std::string_view separators = "\"&'(;[`{|";
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t before = skip_whitespace_back(text, at);
    if (before != 0 && separators.find(text[before - 1]) == std::string_view::npos) continue;
    const std::size_t end = at + word.size();
    // A word that ends the text is complete, and returning here keeps the next line from reading
    // past the end.
    if (end == text.size()) return true;
    const char next = text[end];
    if (next != '-' && next != '_' && !is_ascii_alnum(next)) return true;
  }
  return false;
}

bool contains_shell_rm_force_recursive(std::string_view text) {
  if (!contains_shell_command_invocation(text, "rm")) return false;
  // The flags may stand anywhere in the text, joined or as separate quoted arguments: ["rm", "-r",
  // "-f", path] matches through the two quoted flags. On lower text "-Rf" is found as "-rf".
  return line_holds(text, "-rf") || line_holds(text, "-fr") || (line_holds(text, "\"-r\"") && line_holds(text, "\"-f\"")) ||
         (line_holds(text, "'-r'") && line_holds(text, "'-f'"));
}

bool contains_nonexecuted_command_text(std::string_view text) {
  for (std::string_view word : {"format", "rm", "mv", "cp"})
    if (contains_shell_command_invocation(text, word)) return true;
  return false;
}

std::optional<ScriptRiskCategory> shell_command_literal_category(std::string_view text) {
  // Tested before the plain commands, since "rm -rf x" would also pass as an ordinary "rm" and end
  // up as a mere file mutation.
  if (contains_shell_rm_force_recursive(text) || contains_shell_command_invocation(text, "format") ||
      contains_shell_command_invocation(text, "shred"))
    return Category::destructive_operation;
  for (std::string_view word : {"rm", "mv", "cp"})
    if (contains_shell_command_invocation(text, word)) return Category::file_mutation;
  return std::nullopt;
}

// Splits at the first "=" and returns views into the line, valid only as long as the line is.
std::optional<std::pair<std::string_view, std::string_view>> python_simple_assignment_parts(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const auto name = infra::trim_whitespace(line.substr(0, equals));
  const auto value = infra::trim_whitespace_start(line.substr(equals + 1));
  // Rejects "a == b", whose second "=" starts the value. Comparisons such as "a <= b" and "a != b"
  // are recognised just below by the character before the sign.
  if (value.starts_with('=') || name.empty()) return std::nullopt;
  const char last = name.back();
  if (last == '<' || last == '>' || last == '=' || last == '!') return std::nullopt;
  if (name.front() != '_' && !is_ascii_alpha(name.front())) return std::nullopt;
  // What is left of the "=" has to be one plain ASCII name. "x += 1" fails on the "+" and its
  // space, "f(a=1)" on the bracket, "obj.x = 1" on the dot.
  for (char c : name)
    if (!is_identifier_char(c)) return std::nullopt;
  return std::pair{name, value};
}

std::optional<std::string> python_string_assignment_name(std::string_view line) {
  const auto parts = python_simple_assignment_parts(line);
  // An empty value is turned away here, so front() below always has a character to read; removing
  // a prefix leaves at least the quote that was found after it.
  if (!parts || parts->second.empty()) return std::nullopt;
  std::string_view value = parts->second;
  for (std::string_view prefix : {"rf", "fr", "r", "f"}) {
    if (value.starts_with(prefix) && value.size() > prefix.size() &&
        (value[prefix.size()] == '"' || value[prefix.size()] == '\'')) {
      value.remove_prefix(prefix.size());
      break;
    }
  }
  if (value.front() != '"' && value.front() != '\'') return std::nullopt;
  // Lowered because the name is later looked up in the lower copy of other lines.
  return infra::ascii_lowercase(parts->first);
}

// Blanks quotes and what they enclose and copies the rest. Run(cmd, "cmd") keeps only the first
// "cmd". The quote state starts afresh with each call, so a literal left open blanks the rest of
// this line and nothing on the next.
std::string python_line_without_string_literals(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  bool escaped = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    // Moves by whole characters, so a multi-byte character inside a literal becomes one space. The
    // result can thus be shorter than the text, and positions in one do not apply to the other.
    const std::size_t length = static_cast<unsigned char>(c) < 0x80 ? 1 : infra::utf8_char_length(text, pos);
    if (quote == 0) {
      if (c == '"' || c == '\'') {
        quote = c;
        out += ' ';
      } else {
        out.append(text.substr(pos, length));
      }
    } else {
      out += ' ';
      // The character after a backslash is passed over, so an escaped quote does not close the
      // literal and a doubled backslash does not escape the quote behind it.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == quote) quote = 0;
    }
    pos += length;
  }
  return out;
}

bool line_has_only_safe_ostrel_runtime_env_access(std::string_view line, std::string_view lower_line) {
  if (!line_holds(lower_line, "os.environ") && !line_holds(lower_line, "getenv(")) return false;
  // Takes every quoted capital name on the line, not just the one read from the environment, so a
  // further name such as "API_KEY" makes the result false.
  const auto names = env_name_literal_re().find_all(line);
  // An environment read without such a literal, for instance with the name in a variable, cannot
  // be judged from the line and does not qualify.
  if (names.empty()) return false;
  // The Office runtime's own variables: folders of the task workspace and
  // the artifact type, which every builder written to the contract reads.
  static constexpr std::string_view office_variables[] = {
      "OFFICE_WORKSPACE_DIR", "OFFICE_BUILDER_PATH", "OFFICE_FINAL_DIR",    "OFFICE_FINAL_PATH",   "OFFICE_QA_DIR",
      "OFFICE_PREVIEW_DIR",   "OFFICE_LAYOUT_DIR",   "OFFICE_ARTIFACT_TYPE", "OFFICE_RENDER_SKIPPED"};
  for (const auto& match : names) {
    const auto name = match.group(1);
    if (name != "OSTREL_SKILL_NAME" && name != "OSTREL_SKILL_WORKSPACE_DIR" &&
        !name.starts_with("OSTREL_PYTHON_OUTPUT_") && !equals_any(name, office_variables))
      return false;
  }
  return true;
}

}  // namespace ostrel::tools
