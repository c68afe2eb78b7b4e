#include "tools/local_action_review/script_line_scanner.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace ostrel::tools {
namespace {

using Category = ScriptRiskCategory;

constexpr std::size_t evidence_chars = 160;

constexpr std::string_view python_spawn_kind = "python_process_spawn";
constexpr std::string_view javascript_spawn_kind = "javascript_process_spawn";
constexpr std::string_view shell_spawn_kind = "shell_script";
constexpr std::string_view generic_spawn_kind = "generic_process_spawn";

// The bytes a text holds: a word can only occur in a text that holds all of
// its bytes, which rules out most words of a list without a search.
struct ByteSet {
  std::array<std::uint64_t, 4> bits{};

  constexpr ByteSet() = default;
  constexpr explicit ByteSet(std::string_view text) {
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      bits[byte >> 6] |= std::uint64_t{1} << (byte & 63);
    }
  }
  constexpr bool covers(const ByteSet& other) const {
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (other.bits[i] & ~bits[i]) return false;
    return true;
  }
};

template <std::size_t N>
struct WordList {
  std::array<std::string_view, N> words;
  std::array<ByteSet, N> bytes;

  auto begin() const { return words.begin(); }
  auto end() const { return words.end(); }
};

template <std::size_t N>
constexpr WordList<N> word_list(const std::string_view (&words)[N]) {
  WordList<N> list{};
  for (std::size_t i = 0; i < N; ++i) {
    list.words[i] = words[i];
    list.bytes[i] = ByteSet(words[i]);
  }
  return list;
}

// A lower line and the bytes it holds.
struct LowerText {
  std::string_view text;
  ByteSet bytes;
};

// The word lists, matched as plain substrings of the lower line.
constexpr auto python_spawn_words = word_list({"subprocess.",       "subprocess.run(", "subprocess.call(",
                                        "subprocess.popen(", "os.system",       "os.popen"});
constexpr auto javascript_spawn_words = word_list({"child_process", "spawn(", "exec(", "execfile("});
constexpr auto generic_spawn_words = word_list({"system(", "spawn(", "exec(", "popen("});
constexpr auto python_network_modules = word_list({"requests", "httpx", "urllib", "aiohttp", "socket"});
constexpr auto network_commands = word_list({"curl", "wget", "scp", "rsync"});
constexpr auto other_network_words = word_list({"requests", "httpx", "urllib", "aiohttp", "socket",
                                         "fetch(",   "curl ",  "wget ",  "scp ",    "rsync "});
constexpr auto credential_words = word_list({"os.environ", "getenv(", "keyring", "credential",
                                      "api_key",    "apikey",  "token",   "secret"});
constexpr auto process_spawn_words = word_list({"subprocess", "os.system", "popen(", "child_process", "spawn(", "execfile("});
constexpr auto dynamic_code_words = word_list({"eval(", "exec(", "importlib", "new function(", "eval ", "$("});
constexpr auto sensitive_file_words = word_list({".env",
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
                                          "~/.ssh"});
constexpr auto persistence_words = word_list({"/etc/cron",        ".bash_profile", ".bashrc",        ".profile",
                                       ".zprofile",        ".zshrc",        "crontab",        "launchagents",
                                       "launchctl",        "launchdaemons", "login items",    "profile.d",
                                       "schtasks",         "startup folder", "systemctl enable", "systemd"});
constexpr auto privilege_words = word_list({"\"sudo\"",  "'sudo'",  "administrator privileges",
                                     "chmod +s",  "chmod u+s", "chown root",
                                     "doas ",     "pkexec",  "runas",
                                     "setuid",    "sudo "});
constexpr auto destructive_words = word_list({":(){", "del /f", "diskutil erase", "mkfs", "os.remove", "os.unlink",
                                       "rmtree(", "unlink("});
constexpr auto obfuscation_words = word_list({" atob(",           ".fromcharcode", "base64 -d",   "base64.b64decode",
                                       "base64_decode",    "binascii.unhexlify", "charcodeat", "decodebytes",
                                       "from_char_code",   "frombase64",    "rot13",       "xxd -r"});
constexpr auto permission_words = word_list({"attrib ",  "chgrp ",  "chmod ",   "chown ",  "codesign ",
                                      "icacls ",  "setfacl ", "takeown ", "xattr -d"});
constexpr auto file_mutation_words = word_list({"os.remove", "unlink(", "rmtree(", "remove(", "writefile", "file.write"});
constexpr auto script_file_mutation_words = word_list({".write_text(", ".write_bytes(", "open("});
constexpr auto package_install_words = word_list({"pip install", "uv pip",   "npm install", "pnpm add",
                                           "yarn add",    "brew install", "apt install"});

const infra::Regex& python_open_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(open\(\s*(?P<target>[^,\)]+)(?:,\s*(?P<mode>["'][^"']+["']))?)");
  return re;
}
const infra::Regex& python_path_write_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(Path\(\s*(?P<target>[^\)]+)\s*\)\.write_(?:text|bytes)\()");
  return re;
}
const infra::Regex& python_method_write_re() {
  static const infra::Regex re =
      infra::Regex::fixed(R"((?P<target>[A-Za-z_][A-Za-z0-9_\.]*)\.write_(?:text|bytes)\()");
  return re;
}
const infra::Regex& url_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(https?://[^\s"'`<>)]+)");
  return re;
}
const infra::Regex& env_name_literal_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(["']([A-Z][A-Z0-9_]{2,})["'])");
  return re;
}

bool line_holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(const LowerText& lower, const WordList<N>& list) {
  for (std::size_t i = 0; i < N; ++i)
    if (lower.bytes.covers(list.bytes[i]) && line_holds(lower.text, list.words[i])) return true;
  return false;
}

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
  while (pos > 0) {
    auto last = static_cast<unsigned char>(text[pos - 1]);
    if (last < 0x80) {
      if (!infra::is_unicode_whitespace(last)) break;
      --pos;
      continue;
    }
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (start + infra::utf8_char_length(text, start) != pos ||
        !infra::is_unicode_whitespace(infra::utf8_code_point_at(text, start)))
      break;
    pos = start;
  }
  return pos;
}

// The first word of `text` after leading white space, up to the next white space.
std::string_view first_word(std::string_view text) {
  text = infra::trim_whitespace_start(text);
  for (std::size_t pos = 0; pos < text.size();) {
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(text, pos))) return text.substr(0, pos);
    pos += infra::utf8_char_length(text, pos);
  }
  return text;
}

std::string_view before_first_dot(std::string_view text) { return text.substr(0, text.find('.')); }

// A file target of a Python call: trimmed, without surrounding quotes.
std::string_view clean_target(std::string_view target) {
  target = infra::trim_whitespace(target);
  while (!target.empty() && (target.front() == '"' || target.front() == '\'')) target.remove_prefix(1);
  while (!target.empty() && (target.back() == '"' || target.back() == '\'')) target.remove_suffix(1);
  return infra::trim_whitespace(target);
}

// Whether `name` occurs in `text` with "." right after it and a bare-name
// boundary (or the start) right before it.
bool contains_module_access(std::string_view text, std::string_view name) {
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
    if ((at == 0 || is_name_boundary(text[at - 1])) && (end == text.size() || !is_identifier_char(text[end])))
      return true;
  }
  return false;
}

bool python_import_names_network_module(std::string_view lower) {
  std::string_view rest = lower.substr(7);
  while (true) {
    const auto comma = rest.find(',');
    if (equals_any(before_first_dot(first_word(infra::trim_whitespace(rest.substr(0, comma)))),
                   python_network_modules))
      return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

bool python_from_names_network_module(std::string_view lower) {
  std::string_view rest = lower.substr(5);
  rest = infra::trim_whitespace(rest.substr(0, rest.find(" import ")));
  return !rest.starts_with('.') && equals_any(before_first_dot(rest), python_network_modules);
}

std::optional<std::string_view> process_spawn_kind(ScriptLanguage language, const LowerText& lower) {
  switch (language) {
    case ScriptLanguage::python:
      if (contains_any(lower, python_spawn_words) || contains_unqualified_call(lower.text, "popen"))
        return python_spawn_kind;
      return std::nullopt;
    case ScriptLanguage::javascript:
      if (contains_any(lower, javascript_spawn_words)) return javascript_spawn_kind;
      return std::nullopt;
    case ScriptLanguage::shell: return shell_spawn_kind;
    case ScriptLanguage::generic:
      if (contains_any(lower, generic_spawn_words)) return generic_spawn_kind;
      return std::nullopt;
  }
  return std::nullopt;
}

// Trimmed, redacted and cut: the evidence an entry keeps.
std::string formed_evidence(std::string_view text) {
  return infra::truncate_chars(redact_marker_evidence(infra::trim_whitespace(text)), evidence_chars);
}

using RecordedMarkers = std::set<std::pair<ScriptRiskCategory, std::string>>;
using RecordedFacts = std::set<std::tuple<std::string, ScriptRiskCategory, std::string, std::string>>;

void record_marker(std::vector<ScriptRiskMarker>& markers, RecordedMarkers& recorded, Category category,
                   std::size_t line, const std::string& evidence) {
  if (evidence.empty() || !recorded.emplace(category, evidence).second) return;
  markers.push_back({category, line, evidence});
}

void record_fact(std::vector<ScriptRiskFact>& facts, RecordedFacts& recorded, std::string_view kind,
                 Category category, std::string_view context, std::size_t line, const std::string& evidence) {
  if (evidence.empty() || !recorded.emplace(std::string(kind), category, std::string(context), evidence).second)
    return;
  std::string level = context == "not_executed" ? "low" : category == Category::file_mutation ? "medium" : "high";
  facts.push_back({std::string(kind), category, std::move(level), std::string(context), line, evidence});
}

// One line under the scanner: the line, its lower copy and what is derived
// from them only when a step needs it.
class LineScan {
 public:
  LineScan(ScriptLanguage language, std::size_t number, std::string_view line, ScriptScanState& state)
      : language_(language),
        number_(number),
        line_(line),
        lower_(infra::ascii_lowercase(line)),
        lower_text_{lower_, ByteSet(lower_)},
        state_(state) {}

  void run() {
    if (language_ == ScriptLanguage::python) {
      collect_imports();
      collect_file_targets();
    }
    collect_urls();
    const auto kind = process_spawn_kind(language_, lower_text_);
    if (language_ == ScriptLanguage::python) track_assignment(kind);
    if (names_network_access(kind)) marker(Category::network_access);

    const bool safe_env = line_has_only_safe_ostrel_runtime_env_access(line_, lower_);
    if (!safe_env && contains_any(lower_text_, credential_words)) marker(Category::credential_access);
    if (!safe_env && contains_any(lower_text_, process_spawn_words)) marker(Category::process_spawn);
    if (contains_any(lower_text_, dynamic_code_words) || contains_unqualified_call(lower_, "compile"))
      marker(Category::dynamic_code);
    if (contains_any(environment_safe_lower(), sensitive_file_words)) marker(Category::sensitive_file_access);
    if (contains_any(lower_text_, persistence_words)) marker(Category::persistence);
    if (contains_any(lower_text_, privilege_words)) marker(Category::privilege_escalation);

    const PythonCommandLiteral* literal = remembered_literal(kind);
    auto shell_evidence = [&] { return literal ? formed_evidence(literal->text) : evidence(); };

    const bool shell_destructive =
        kind && (contains_shell_rm_force_recursive(lower_) || contains_shell_command_invocation(lower_, "format") ||
                 contains_shell_command_invocation(lower_, "shred") ||
                 (literal && literal->category == Category::destructive_operation));
    if (shell_destructive || contains_any(lower_text_, destructive_words)) marker(Category::destructive_operation);
    if (shell_destructive)
      fact("shell_command", Category::destructive_operation, *kind, shell_evidence());

    if (contains_any(lower_text_, obfuscation_words)) marker(Category::obfuscation);
    if (contains_any(lower_text_, permission_words)) marker(Category::permission_change);

    const bool shell_mutation = kind && (contains_shell_command_invocation(lower_, "rm") ||
                                         contains_shell_command_invocation(lower_, "mv") ||
                                         contains_shell_command_invocation(lower_, "cp"));
    const bool literal_mutation = literal && (literal->category == Category::destructive_operation ||
                                              literal->category == Category::file_mutation);
    if (shell_mutation || literal_mutation || contains_any(lower_text_, file_mutation_words) ||
        (language_ != ScriptLanguage::python && contains_any(lower_text_, script_file_mutation_words)))
      marker(Category::file_mutation);
    if (kind && (shell_mutation || literal_mutation))
      fact("shell_command", Category::file_mutation, *kind, shell_evidence());

    if (contains_any(lower_text_, package_install_words)) marker(Category::package_install);
  }

 private:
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

  const std::string& blanked_lower() {
    if (!blanked_lower_) blanked_lower_ = python_line_without_string_literals(lower_);
    return *blanked_lower_;
  }

  const LowerText& environment_safe_lower() {
    if (!line_holds(lower_, "os.environ")) return lower_text_;
    if (!environment_safe_text_) {
      std::string text = lower_;
      for (auto at = text.find("os.environ"); at != std::string::npos; at = text.find("os.environ", at + 1))
        text[at + 2] = '_';
      environment_safe_lower_ = std::move(text);
      environment_safe_text_ = LowerText{*environment_safe_lower_, ByteSet(*environment_safe_lower_)};
    }
    return *environment_safe_text_;
  }

  void collect_imports() {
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
      auto module = before_first_dot(first_word(line_.substr(5)));
      if (!module.empty()) state_.imports.emplace(module);
    }
  }

  void file_write(std::string_view target) {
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
        if (match.has_group(2)) {
          std::string mode;
          for (char c : match.group(2))
            if (c != '"' && c != '\'') mode += infra::ascii_lower(c);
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
      marker(Category::network_access);
    }
  }

  void track_assignment(std::optional<std::string_view> kind) {
    if (auto parts = python_simple_assignment_parts(line_))
      state_.command_literals.erase(infra::ascii_lowercase(parts->first));
    if (kind || (!line_holds(line_, "\"") && !line_holds(line_, "'")) || !contains_nonexecuted_command_text(lower_)) return;
    const auto category = shell_command_literal_category(lower_).value_or(Category::file_mutation);
    fact("text_literal", category, "not_executed", evidence());
    if (auto name = python_string_assignment_name(line_))
      state_.command_literals.insert_or_assign(std::move(*name), PythonCommandLiteral{std::string(line_), category});
  }

  bool names_network_access(std::optional<std::string_view> kind) {
    if (language_ != ScriptLanguage::python) return contains_any(lower_text_, other_network_words);
    if (lower_.starts_with("import ") && python_import_names_network_module(lower_)) return true;
    if (lower_.starts_with("from ") && python_from_names_network_module(lower_)) return true;
    for (std::string_view name : python_network_modules)
      if (line_holds(lower_, name) && contains_module_access(blanked_lower(), name)) return true;
    if (!kind) return false;
    for (std::string_view command : network_commands)
      if (contains_shell_command_invocation(lower_, command)) return true;
    return false;
  }

  const PythonCommandLiteral* remembered_literal(std::optional<std::string_view> kind) {
    if (language_ != ScriptLanguage::python || !kind || state_.command_literals.empty()) return nullptr;
    for (const auto& [name, literal] : state_.command_literals)
      if (contains_identifier(blanked_lower(), name)) return &literal;
    return nullptr;
  }

  ScriptLanguage language_;
  std::size_t number_;
  std::string_view line_;
  std::string lower_;
  LowerText lower_text_;
  ScriptScanState& state_;
  std::optional<std::string> evidence_;
  std::optional<std::string> blanked_lower_;
  std::optional<std::string> environment_safe_lower_;
  std::optional<LowerText> environment_safe_text_;
};

}  // namespace

std::string_view script_risk_category_text(ScriptRiskCategory category) {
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
  return "generic";
}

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
  if (line.empty() || line.starts_with('#') || line.starts_with("//")) return;
  LineScan(language, line_number, line, state).run();
}

bool contains_unqualified_call(std::string_view text, std::string_view name) {
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if (end < text.size() && text[end] == '(' && (at == 0 || is_name_boundary(text[at - 1]))) return true;
  }
  return false;
}

bool contains_shell_command_invocation(std::string_view text, std::string_view word) {
  static constexpr std::string_view separators = "\"&'(;[`{|";
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t before = skip_whitespace_back(text, at);
    if (before != 0 && separators.find(text[before - 1]) == std::string_view::npos) continue;
    const std::size_t end = at + word.size();
    if (end == text.size()) return true;
    const char next = text[end];
    if (next != '-' && next != '_' && !is_ascii_alnum(next)) return true;
  }
  return false;
}

bool contains_shell_rm_force_recursive(std::string_view text) {
  if (!contains_shell_command_invocation(text, "rm")) return false;
  return line_holds(text, "-rf") || line_holds(text, "-fr") || (line_holds(text, "\"-r\"") && line_holds(text, "\"-f\"")) ||
         (line_holds(text, "'-r'") && line_holds(text, "'-f'"));
}

bool contains_nonexecuted_command_text(std::string_view text) {
  for (std::string_view word : {"format", "rm", "mv", "cp"})
    if (contains_shell_command_invocation(text, word)) return true;
  return false;
}

std::optional<ScriptRiskCategory> shell_command_literal_category(std::string_view text) {
  if (contains_shell_rm_force_recursive(text) || contains_shell_command_invocation(text, "format") ||
      contains_shell_command_invocation(text, "shred"))
    return Category::destructive_operation;
  for (std::string_view word : {"rm", "mv", "cp"})
    if (contains_shell_command_invocation(text, word)) return Category::file_mutation;
  return std::nullopt;
}

std::optional<std::pair<std::string_view, std::string_view>> python_simple_assignment_parts(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const auto name = infra::trim_whitespace(line.substr(0, equals));
  const auto value = infra::trim_whitespace_start(line.substr(equals + 1));
  if (value.starts_with('=') || name.empty()) return std::nullopt;
  const char last = name.back();
  if (last == '<' || last == '>' || last == '=' || last == '!') return std::nullopt;
  if (name.front() != '_' && !is_ascii_alpha(name.front())) return std::nullopt;
  for (char c : name)
    if (!is_identifier_char(c)) return std::nullopt;
  return std::pair{name, value};
}

std::optional<std::string> python_string_assignment_name(std::string_view line) {
  const auto parts = python_simple_assignment_parts(line);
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
  return infra::ascii_lowercase(parts->first);
}

std::string python_line_without_string_literals(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  bool escaped = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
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
  const auto names = env_name_literal_re().find_all(line);
  if (names.empty()) return false;
  for (const auto& match : names) {
    const auto name = match.group(1);
    if (name != "OSTREL_SKILL_NAME" && name != "OSTREL_SKILL_WORKSPACE_DIR" &&
        !name.starts_with("OSTREL_PYTHON_OUTPUT_"))
      return false;
  }
  return true;
}

}  // namespace ostrel::tools
