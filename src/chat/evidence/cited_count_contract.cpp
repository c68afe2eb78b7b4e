/*
 * Collects what a turn's search results say about `cited_count` and rewrites the final answer when
 * it denies that the field was there. Registering a result first decides whether it came from a
 * search at all, then notes whether the field was offered and adds up the rows that filled it. The
 * enforcing function reads both totals, so results must be registered before the answer passes
 * through it. It works line by line and returns an answer without a contradicting line unchanged.
 */
#include "chat/evidence/cited_count_contract.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

constexpr std::string_view field_name = "cited_count";

// Compared with a line already lowercased in ASCII, so an English phrase added here must be
// lowercase or it will never match.
constexpr std::array<std::string_view, 17> unavailability_phrases{
    "unavailable", "not available", "not returned", "missing", "absent", "not present",
    "cannot",      "can't",         "unable",       "不可用", "未返回", "没有返回",
    "缺失",        "不存在",        "看不到",       "无法",   "未提供"};

// Both corrections contain the field name and a listed phrase, so a second pass over a corrected
// answer drops the correction and appends it again instead of stacking two.
constexpr std::string_view english_correction =
    "Correction: `cited_count` is available; the earlier unavailable/not-returned claim came from select/query-path "
    "mismatch.";
constexpr std::string_view chinese_correction =
    "更正：`cited_count` 字段可用，之前“不可用/未返回”的表述来自选择列或查询路径问题。";

// Accepts a null pointer as "no count". Negative integers are refused because filled_rows reads
// the value as unsigned, where -1 would become a huge number.
bool is_count(const infra::Json* value) {
  return value && (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0));
}

// Any one sign is enough: a service callback that is set and agrees, "search" in the tool name, a
// count member, or a non-empty `results` array.
bool is_search_result(std::string_view tool_name, const infra::Json& result,
                      const enrichment::EnrichmentServices& services) {
  if (services.standard_document_search && services.standard_document_search(tool_name, infra::Json::object(), result))
    return true;
  if (services.looks_like_standard_document_search && services.looks_like_standard_document_search(result)) return true;
  if (infra::ascii_lowercase(infra::trim_whitespace(tool_name)).find("search") != std::string::npos) return true;
  // A count of zero also qualifies, so a search that found nothing is still recognised.
  if (is_count(infra::json_member(result, "returned_count")) || is_count(infra::json_member(result, "matched_total")))
    return true;
  const auto* rows = infra::json_member(result, "results");
  return rows && rows->is_array() && !rows->empty();
}

// A boolean diagnostic flag takes the place of `available_fields`, but a false one does not settle
// the matter: a row that has the key still proves the field was offered, even when its value is
// null.
bool offers_field(const infra::Json& result) {
  const auto* diagnostics = infra::json_member(result, "citation_diagnostics");
  if (const auto* flag = diagnostics ? infra::json_member(*diagnostics, "available_has_cited_count") : nullptr;
      flag && flag->is_boolean()) {
    if (flag->get<bool>()) return true;
  } else if (const auto* fields = infra::json_member(result, "available_fields"); fields && fields->is_array()) {
    bool listed = std::ranges::any_of(*fields, [](const infra::Json& f) {
      return f.is_string() && infra::equals_ignore_ascii_case(f.get_ref<const std::string&>(), field_name);
    });
    if (listed) return true;
  }
  const auto* rows = infra::json_member(result, "results");
  return rows && rows->is_array() &&
         std::ranges::any_of(*rows, [](const infra::Json& row) { return row.is_object() && row.contains(field_name); });
}

// A stated count wins over counting the rows. Otherwise null and blank strings are left out while
// zero counts: rows holding 12, 0, null and " " give 2.
std::uint64_t filled_rows(const infra::Json& result) {
  const auto* diagnostics = infra::json_member(result, "citation_diagnostics");
  if (const auto* stated = diagnostics ? infra::json_member(*diagnostics, "non_null_cited_count_rows") : nullptr;
      is_count(stated))
    return stated->get<std::uint64_t>();
  const auto* rows = infra::json_member(result, "results");
  if (!rows || !rows->is_array()) return 0;
  return std::ranges::count_if(*rows, [](const infra::Json& row) {
    const auto* value = infra::json_member(row, field_name);
    if (!value || value->is_null()) return false;
    return !value->is_string() || !infra::is_all_whitespace(value->get_ref<const std::string&>());
  });
}

bool claims_field_unavailable(std::string_view line) {
  auto folded = infra::ascii_lowercase(infra::trim_whitespace(line));
  if (folded.find(field_name) == std::string::npos) return false;
  return std::ranges::any_of(unavailability_phrases,
                             [&](auto phrase) { return folded.find(phrase) != std::string::npos; });
}

bool has_cjk_ideograph(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); pos += infra::utf8_char_length(text, pos)) {
    auto c = infra::utf8_code_point_at(text, pos);
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

}  // namespace

void CitedCountConsistencyEvidence::register_tool_result(std::string_view tool_name, const infra::Json& result,
                                                         const enrichment::EnrichmentServices& services) {
  if (!is_search_result(tool_name, result, services)) return;
  if (offers_field(result)) field_available = true;
  auto added = filled_rows(result);
  // Compares before adding, since the unsigned sum would wrap: with two below the maximum and 3
  // added, the total stays at the maximum.
  non_null_rows = added > std::numeric_limits<std::uint64_t>::max() - non_null_rows
                      ? std::numeric_limits<std::uint64_t>::max()
                      : non_null_rows + added;
}

std::string enforce_cited_count_field_consistency_contract(std::string answer,
                                                           const CitedCountConsistencyEvidence& evidence) {
  // When no row had a value, the answer's claim is left alone even though the field was offered.
  if (!evidence.field_available || evidence.non_null_rows == 0) return answer;
  std::vector<std::string_view> kept;
  bool dropped = false;
  // `rest` and the kept lines are views into `answer`, which must stay unmodified until they are
  // joined.
  std::string_view rest = answer;
  while (true) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (claims_field_unavailable(line))
      dropped = true;
    else
      kept.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!dropped) return answer;
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += kept[i];
  }
  std::string corrected(infra::trim_whitespace(joined));
  if (!corrected.empty()) corrected += "\n\n";
  // Judged on the whole original answer, so a Chinese line that was dropped still selects the
  // Chinese correction.
  corrected += has_cjk_ideograph(answer) ? chinese_correction : english_correction;
  return corrected;
}

}  // namespace ostrel::chat
