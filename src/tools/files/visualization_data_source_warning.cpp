/*
 * Decides by counting patterns in the text whether a plotting script embeds its data, without
 * parsing any Python. Gates run first: the path must be a Python script, the session must hold a
 * readable artifact of returned rows, and the text must name a plotting call or library but no
 * known way of reading the artifact. Only then are literals counted against two thresholds, either
 * of which yields the one fixed warning.
 */
#include "tools/files/visualization_data_source_warning.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/script_provenance.hpp"

namespace ostrel::tools {

namespace {

constexpr std::string_view kWarning =
    "VISUALIZATION_DATA_SOURCE_WARNING: Structured search result artifacts are available in this session. For "
    "quantitative charts, tables, distributions, and trend scripts, read those artifacts directly (for example "
    "results.ndjson or exact_read_plan/materialized data) instead of copying search rows or aggregate chart "
    "datasets into hardcoded arrays/dicts; label sample/topk scope when using returned samples.";

// Compared with lower-cased text, so entries must be lower case. One hit anywhere, even in a
// comment, suppresses the warning.
constexpr std::array<std::string_view, 8> kReadsArtifacts{
    "results.ndjson", "results_ndjson", "exact_read_plan", "read_json",
    "jsonlines",      "json.loads",     "pd.read_json",    "pandas.read_json"};
// Also matched as lower-case substrings. The leading dot and open parenthesis tie the method names
// to calls, so a variable named "bar" does not count.
constexpr std::array<std::string_view, 12> kPlots{"matplotlib", "plt.",    "plotly", "seaborn",
                                                  "altair",     "bokeh",   ".bar(",  ".barh(",
                                                  ".plot(",     ".scatter(", ".hist(", ".pie("};

// Counts lines that begin with a name, "=" and an opening "{" or "[", such as `rows = [`. An
// annotated `rows: list = [` does not match, while a keyword argument on its own line, `x=[1, 2]`,
// does.
const infra::Regex& collection_assignment_re() {
  static const infra::Regex re = infra::Regex::fixed(R"((?m)^\s*[A-Za-z_][A-Za-z0-9_]*\s*=\s*[\{\[])");
  return re;
}
const infra::Regex& mapping_key_re() {
  static const infra::Regex re = infra::Regex::fixed(R"re("[^"\n]{1,80}"\s*:|'[^'\n]{1,80}'\s*:)re");
  return re;
}
// "2.5" is one match, and the digit in `x1` is none because no word boundary stands before it.
const infra::Regex& numeric_literal_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(-?\b\d+(?:\.\d+)?\b)");
  return re;
}
// Matches dictionary keys as well as values.
const infra::Regex& short_string_literal_re() {
  static const infra::Regex re = infra::Regex::fixed(R"re("[^"\n]{1,80}"|'[^'\n]{1,80}')re");
  return re;
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [text](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Either the handle's name or its resolved path may identify the artifact; the entry must also be
// readable and a tool output.
bool session_has_returned_rows_artifact(const runtime::ToolSessionState& session) {
  return std::any_of(session.path_handles.begin(), session.path_handles.end(), [](const auto& item) {
    const auto& [name, entry] = item;
    return entry.readable && entry.kind == runtime::PathHandleKind::tool_output &&
           (path_or_handle_points_to_returned_rows_artifact(name) ||
            path_or_handle_points_to_returned_rows_artifact(entry.resolved_path.string()));
  });
}

}  // namespace

bool path_or_handle_points_to_returned_rows_artifact(std::string_view text) {
  // Lower case and forward slashes let one set of tests serve all spellings:
  // "C:\Document-Search\Run1\Results.csv" becomes "c:/document-search/run1/results.csv" and passes
  // the last test.
  std::string normalized = infra::ascii_lowercase(infra::trim_whitespace(text));
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  const std::string_view view = normalized;
  return view.ends_with("results.ndjson") || view.find("results_ndjson") != std::string_view::npos ||
         (view.find("/document-search/") != std::string_view::npos &&
          view.find("/results.") != std::string_view::npos);
}

std::optional<std::string> visualization_data_source_warning_for_script_content(
    const runtime::ToolSessionState& session, const std::filesystem::path& script_path, std::string_view text) {
  if (!runtime::is_python_script_path(script_path)) return std::nullopt;
  if (!session_has_returned_rows_artifact(session)) return std::nullopt;
  const std::string lowered = infra::ascii_lowercase(text);
  if (contains_any(lowered, kReadsArtifacts)) return std::nullopt;
  if (!contains_any(lowered, kPlots)) return std::nullopt;

  const auto assignments = collection_assignment_re().find_all(text).size();
  const auto braces = std::count(text.begin(), text.end(), '{');
  const auto colons = std::count(text.begin(), text.end(), ':');
  // Catches a list of records: `rows = [` with 8 dictionaries of 2 keys each gives 1 assignment, 8
  // braces and 16 keys, just enough. With 7 such records there are 14 keys and it stays false.
  const bool hardcoded_mapping = assignments >= 1 && braces >= 8 && mapping_key_re().find_all(text).size() >= 16;
  // Catches label-to-number tables with few braces: two dictionaries of 9 pairs each give 2
  // assignments, 18 colons, 18 numbers and 18 strings, while their 2 braces miss the first rule.
  const bool hardcoded_series = assignments >= 2 && colons >= 8 && numeric_literal_re().find_all(text).size() >= 18 &&
                                short_string_literal_re().find_all(text).size() >= 8;
  if (hardcoded_mapping || hardcoded_series) return std::string(kWarning);
  return std::nullopt;
}

}  // namespace ostrel::tools
