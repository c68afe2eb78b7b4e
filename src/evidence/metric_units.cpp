/*
 * Turns one tool result into traceable metric units, taking search counts from the result's
 * summary and overlap statistics from the raw result itself. The two paths are independent: the
 * summary path is open only to results that qualify as a search, the overlap path to every tool.
 * Both units start from the same base, which ties them to the stored artifact, the call and a
 * digest of its input. A path that finds no usable number adds no unit, so the list may be empty.
 */
#include "evidence/metric_units.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "evidence/identity_keys.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/tool_context/result_summary.hpp"

namespace ostrel::evidence {

namespace {

// Arrays use up a level just as objects do, so a number lying directly in the fifth nested
// container is still found and one in the sixth is not.
constexpr int numeric_walk_depth = 5;
constexpr std::size_t numeric_walk_array_elements = 12;

// Reads a number from a JSON number or from a text that is numeric as a whole; booleans, null and
// containers give none.
std::optional<double> numeric_value(const infra::Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  std::string_view text = infra::trim_whitespace(value.get_ref<const std::string&>());
  // std::from_chars accepts no leading plus sign, so one is removed. It stays when another sign
  // follows, which makes "+-5" fail instead of being read as -5.
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The end check refuses texts that only begin with a number, such as "12%" or "3 of 10"; values
  // outside the range of double fail through the error code.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

// std::from_chars also reads "inf" and "nan", and JSON has no number for them, so they are stored
// as null.
infra::Json metric_number(double value) { return std::isfinite(value) ? infra::Json(value) : infra::Json(nullptr); }

std::optional<double> first_field(const std::map<std::string, double>& fields,
                                  const std::array<std::string_view, 2>& names) {
  // An empty name is only a filler for statistics without a short form. It must be skipped,
  // because a member with a blank name could be stored under the empty key.
  for (auto name : names)
    if (auto found = name.empty() ? fields.end() : fields.find(std::string(name)); found != fields.end())
      return found->second;
  return std::nullopt;
}

bool qualifies_for_search_summary(const llm::ToolUseRequest& call, const infra::Json& result) {
  // Cheapest test first: the normaliser copies every row.
  return infra::ascii_lowercase(call.name).find("search") != std::string::npos ||
         tools::looks_like_standard_patent_paper_search_result(result) ||
         tools::normalize_patent_paper_search_like_result(result);
}

}  // namespace

std::optional<infra::Json> search_summary_metrics(const infra::Json& summary) {
  auto returned = infra::whole_number_member(summary, "returned_count");
  if (!returned) return std::nullopt;
  infra::Json metrics = infra::Json::object();
  // The loop stops at the first usable count so that a later name cannot overwrite it. With
  // returned_count 10, total_hits 250 and total_count 300, matched_total is 250 and
  // total_available becomes 300.
  for (auto key : {"matched_total", "total_hits", "total_available", "total_count"})
    if (auto matched = infra::whole_number_member(summary, key)) {
      metrics["matched_total"] = *matched;
      break;
    }
  metrics["returned_count"] = *returned;
  // Looked up afresh, as one reported number may serve both: a summary with only returned_count 5
  // and total_available 40 gives 40 for matched_total as well.
  auto total = infra::whole_number_member(summary, "total_available");
  if (!total) total = infra::whole_number_member(summary, "total_count");
  if (total) metrics["total_available"] = *total;
  return metrics;
}

namespace {

std::optional<infra::Json> overlap_metrics(const infra::Json& result) {
  std::map<std::string, double> fields;
  collect_numeric_traceability_fields(result, fields, numeric_walk_depth);
  if (fields.empty()) return std::nullopt;
  infra::Json metrics = infra::Json::object();
  struct Wanted {
    std::string_view key;
    std::array<std::string_view, 2> names;  // the reported name, then its short form
  };
  static constexpr std::array<Wanted, 5> wanted = {{{"n_k", {"n_k", ""}},
                                                    {"n_s", {"n_s", ""}},
                                                    {"n_ks", {"n_ks", ""}},
                                                    {"chapman_estimate", {"chapman_estimate", "chapman"}},
                                                    {"recall_estimate", {"recall_estimate", "recall"}}}};
  for (const auto& [key, names] : wanted)
    if (auto value = first_field(fields, names)) metrics[std::string(key)] = metric_number(*value);
  // Numbers were found, but none under a wanted name. The test has to precede the references
  // below, or those alone would make up a unit without any statistic.
  if (metrics.empty()) return std::nullopt;
  // Unlike the statistics, the references are taken from the top level of the result only, and are
  // copied unchanged under one name.
  if (const infra::Json* refs = infra::json_member(result, "source_artifact_refs"))
    metrics["source_artifact_refs"] = *refs;
  else if (const infra::Json* artifact_refs = infra::json_member(result, "artifact_refs"))
    metrics["source_artifact_refs"] = *artifact_refs;
  return metrics;
}

}  // namespace

std::string infer_metric_semantic_kind(std::string_view tool_name) {
  const std::string name = infra::ascii_lowercase(infra::trim_whitespace(tool_name));
  // Tested before "search", since a name such as "web_search" contains both words and would
  // otherwise count as a plain search.
  if (name.find("web") != std::string::npos) return "web_search";
  if (name.find("search") != std::string::npos) return "search";
  return "generic";
}

std::optional<std::string> search_query_from_args_or_summary(const infra::Json& arguments,
                                                             const infra::Json* summary) {
  if (summary != nullptr)
    if (auto query = infra::nonempty_text_member(*summary, "query")) return query;
  for (auto key : {"query", "q", "search", "pattern"})
    if (const std::string* text = infra::text_member(arguments, key)) {
      std::string_view trimmed = infra::trim_whitespace(*text);
      // The first argument that is a text decides, even when blank: with a blank `query` and a
      // filled `q` there is no query. An argument of another type is passed over.
      if (trimmed.empty()) return std::nullopt;
      return std::string(trimmed);
    }
  return std::nullopt;
}

// Sorted keys make the digest independent of the order in which the arguments were written.
std::string input_digest(const infra::Json& value) { return "sha256:" + stable_sha256_hex(infra::json_dump(value)); }

void collect_numeric_traceability_fields(const infra::Json& value, std::map<std::string, double>& fields,
                                         int depth) {
  if (depth <= 0) return;
  if (value.is_array()) {
    const std::size_t count = std::min(value.size(), numeric_walk_array_elements);
    for (std::size_t i = 0; i < count; ++i) collect_numeric_traceability_fields(value[i], fields, depth - 1);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [name, member] : value.items()) {
    // The member's own number is recorded before its contents are walked, but a nested value under
    // an earlier key still precedes a later outer one: {"a":{"n_k":3},"n_k":7} keeps 3.
    if (auto number = numeric_value(member))
      fields.try_emplace(infra::ascii_lowercase(infra::trim_whitespace(name)), *number);
    collect_numeric_traceability_fields(member, fields, depth - 1);
  }
}

std::vector<tools::ArtifactMetricUnit> extract_metric_units_from_tool_result(
    const llm::ToolUseRequest& call, const infra::Json& result, const tools::PersistedToolResultArtifact& artifact) {
  const auto base = [&](std::string_view suffix, tools::MetricUnitKind kind) {
    return tools::ArtifactMetricUnit{
        .artifact_ref = artifact.artifact_ref,
        .metric_unit_id = "mu_" + artifact.manifest.tool_call_id + std::string(suffix),
        .metric_kind = kind,
        .tool_call_id = artifact.manifest.tool_call_id,
        .tool_name = call.name,
        .semantic_kind = infer_metric_semantic_kind(call.name),
        .input_digest = input_digest(call.input),
        .read_target = {.artifact_ref = std::string(infra::trim_whitespace(artifact.artifact_ref)),
                        .source = tools::ToolResultRawSource::wire_result},
    };
  };

  std::vector<tools::ArtifactMetricUnit> units;
  // Whether the tool qualifies does not depend on the summary, which is the dearer of the two.
  const auto summary = qualifies_for_search_summary(call, result)
                           ? tools::build_result_summary(call.name, call.input, result)
                           : std::nullopt;
  if (summary && summary->is_object() && !summary->empty())
    if (auto metrics = search_summary_metrics(*summary)) {
      auto unit = base("_summary", tools::MetricUnitKind::search_summary);
      unit.query = search_query_from_args_or_summary(call.input, &*summary);
      unit.metrics = infra::OrderedJson(*metrics);
      units.push_back(std::move(unit));
    }
  // Needs no search-like name or shape: any tool whose result carries one of the wanted statistics
  // gets this unit.
  if (auto metrics = overlap_metrics(result)) {
    auto unit = base("_overlap", tools::MetricUnitKind::search_overlap);
    // No summary is passed here, so the query can come from the call's arguments alone.
    unit.query = search_query_from_args_or_summary(call.input, nullptr);
    unit.metrics = infra::OrderedJson(*metrics);
    units.push_back(std::move(unit));
  }
  return units;
}

}  // namespace ostrel::evidence
