#pragma once
// The line scanner of the script inspection: looks at one trimmed line of a
// script at a time, with fixed word lists, a few regular expressions and
// small parsers of Python assignments and shell command words, and adds what
// it finds to the scan state of one inspection. It never runs anything. The
// one memory it carries from line to line is the Python variables assigned a
// string that holds a shell command, so that a later line running such a
// variable is judged by the command in the string.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ostrel::tools {

enum class ScriptRiskCategory {
  credential_access,
  destructive_operation,
  dynamic_code,
  file_mutation,
  network_access,
  obfuscation,
  package_install,
  permission_change,
  persistence,
  privilege_escalation,
  process_spawn,
  sensitive_file_access,
};

inline constexpr std::size_t script_risk_category_count = 12;

// The lower snake case text of a category ("credential_access", ...).
std::string_view script_risk_category_text(ScriptRiskCategory category);

// The language class that selects the scanner's rules: "python",
// "javascript", "shell" or "generic".
enum class ScriptLanguage { python, javascript, shell, generic };

std::string_view script_language_text(ScriptLanguage language);

struct ScriptRiskMarker {
  ScriptRiskCategory category;
  std::size_t line = 0;
  std::string evidence;
};

struct ScriptRiskFact {
  std::string kind;  // "file_access", "text_literal" or "shell_command"
  ScriptRiskCategory category;
  std::string risk_level;         // "low", "medium" or "high"
  std::string execution_context;  // "python_file_write", "not_executed" or a process spawn kind
  std::size_t line = 0;
  std::string evidence;
};

// A Python string assignment that holds a shell command: the whole trimmed
// line and what the command would do.
struct PythonCommandLiteral {
  std::string text;
  ScriptRiskCategory category;
};

// The (category, evidence) pairs and (kind, category, context, evidence)
// tuples recorded so far; only membership matters, so they are hashed.
struct ScriptEntryKeyHash {
  std::size_t operator()(const std::pair<ScriptRiskCategory, std::string>& key) const noexcept;
  std::size_t operator()(const std::tuple<std::string, ScriptRiskCategory, std::string, std::string>& key) const noexcept;
};
using ScriptRecordedMarkers = std::unordered_set<std::pair<ScriptRiskCategory, std::string>, ScriptEntryKeyHash>;
using ScriptRecordedFacts =
    std::unordered_set<std::tuple<std::string, ScriptRiskCategory, std::string, std::string>, ScriptEntryKeyHash>;

// What one inspection gathers; it belongs to that call alone.
struct ScriptScanState {
  std::set<std::string> imports;
  std::set<std::string> urls;
  std::set<std::string> file_reads;
  std::set<std::string> file_writes;
  std::vector<ScriptRiskMarker> risk_markers;
  ScriptRecordedMarkers recorded_markers;
  std::vector<ScriptRiskFact> risk_facts;
  ScriptRecordedFacts recorded_facts;
  // Lower-cased variable name -> the literal it holds, names in ascending order.
  std::map<std::string, PythonCommandLiteral> command_literals;
};

// Records a marker with `evidence` trimmed, redacted and cut to 160
// characters; nothing when that is empty or the (category, evidence) pair
// was recorded before in this scan (whatever its line).
void push_marker(std::vector<ScriptRiskMarker>& markers, ScriptRecordedMarkers& recorded,
                 ScriptRiskCategory category, std::size_t line, std::string_view evidence);

// Records a fact, formed and de-duplicated like a marker on (kind, category,
// context, evidence); its level is "low" for "not_executed", else "medium"
// for file_mutation, else "high".
void push_risk_fact(std::vector<ScriptRiskFact>& facts, ScriptRecordedFacts& recorded, std::string_view kind, ScriptRiskCategory category, std::string_view execution_context,
                    std::size_t line, std::string_view evidence);

// Adds what one trimmed line shows to the state. Empty lines and lines
// starting with "#" or "//" add nothing.
void inspect_line(ScriptLanguage language, std::size_t line_number, std::string_view line, ScriptScanState& state);
// The same with the line's ASCII lower-case copy at hand (a whole text is
// lowered once rather than line by line).
void inspect_line(ScriptLanguage language, std::size_t line_number, std::string_view line, std::string_view lower_line,
                  ScriptScanState& state);

// The pure rules the scanner is made of, each usable alone. `text` is a lower
// line unless the name says otherwise.

// The name followed by "(" at the start of the text or after a character
// that is no ASCII letter or digit, "_" or ".".
bool contains_unqualified_call(std::string_view text, std::string_view name);
// The word standing as a shell command word: after the start of the text or
// one of `"&'(;[`{|` (white space between skipped), and followed by the end
// or a character that is not "-", an ASCII digit, "_" or an ASCII letter.
bool contains_shell_command_invocation(std::string_view text, std::string_view word);
// rm as a command word, with -rf, -fr, or "-r" and "-f" both quoted alike.
bool contains_shell_rm_force_recursive(std::string_view text);
// format, rm, mv or cp as a command word.
bool contains_nonexecuted_command_text(std::string_view text);
// destructive_operation for a forced recursive rm, format or shred;
// file_mutation for rm, mv or cp; else none.
std::optional<ScriptRiskCategory> shell_command_literal_category(std::string_view text);
// The (name, value) of `name = value` with a plain identifier for a name;
// comparisons, augmented, tuple, attribute and subscript forms give none.
std::optional<std::pair<std::string_view, std::string_view>> python_simple_assignment_parts(std::string_view line);
// The lower-cased name of a simple assignment whose value starts with a
// string literal (a quote, or r, f, rf, fr right before one).
std::optional<std::string> python_string_assignment_name(std::string_view line);
// `text` with every character of a string literal, quotes included, made one
// space; the character count stays.
std::string python_line_without_string_literals(std::string_view text);
// Whether the line reads the environment only through the quoted names the
// runtime hands to skill scripts, Python runs and Office runtime scripts.
bool line_has_only_safe_ostrel_runtime_env_access(std::string_view line, std::string_view lower_line);

}  // namespace ostrel::tools
