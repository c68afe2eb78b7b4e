/*
 * Summarizes the result of an arbitrary MCP tool and lays it out as a bundle of three files: a
 * manifest, a markdown summary and the primary data. One step first picks the primary payload out
 * of the result; counts, flags and a bounded preview are then derived from it, and the manifest
 * and summary file repeat those derived values. Large data is referred to in place instead of
 * being copied, so the result must outlive the returned artifacts until the files are written. A
 * payload parsed from text is owned by a shared pointer that travels with the artifacts.
 */
#include "tools/followup_bundle/followup_bundle_mcp.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/core.h>

#include "infra/text/streamed_dump.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::followup_bundle_mcp {
namespace {

using infra::Json;
using infra::OrderedJson;
using Path = std::vector<std::string_view>;

// Limits one string inside the preview; the next constant limits the whole preview once dumped as
// a line of the summary file.
constexpr std::size_t kPreviewStringChars = 260;
constexpr std::size_t kSummaryPreviewChars = 240;
constexpr std::size_t kPreviewArrayItems = 4;
constexpr std::size_t kPreviewObjectKeys = 8;

// The order is a ranking: when an object has more keys than the preview keeps, the earlier names
// here take the places first.
constexpr std::array<std::string_view, 23> kPreferredKeys = {
    "status", "count",   "returned_count", "total_count", "total", "matched_total", "total_hits", "has_more",
    "next_offset", "next_cursor", "name", "title", "url", "description", "summary", "tool_name", "data",
    "results", "rows", "items", "hits", "tools", "parameter"};

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// Gives nullptr at the first step that is missing or not inside an object; an empty path gives the
// value itself.
const Json* at_path(const Json& value, const Path& path) {
  const Json* current = &value;
  for (auto key : path) {
    current = member(*current, key);
    if (!current) return nullptr;
  }
  return current;
}

// Accepts a non-negative integer, or a string of ASCII digits with optional outer whitespace and
// one leading plus: " +42 " gives 42, while "-1", "4.5" and "" give nothing. Floats are refused
// even when whole.
std::optional<std::uint64_t> as_count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(number));
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. With out at
    // 1844674407370955161, a digit 5 still fits and gives the largest uint64, but for a digit 6
    // the bound drops to 1844674407370955160 and the text is refused.
    if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    out = out * 10 + digit;
  }
  return out;
}

// The primary payload, referred to in place where the result holds it (no
// copy of a large result), owned when parsed from a text; a text that stays
// text is the trimmed text of the result's item, in place too.
struct PrimaryPayload {
  // Points into the result, or into `read` when the payload was parsed from a text.
  const Json* value = nullptr;  // none: `text`
  std::shared_ptr<const Json> read;  // what `value` points to when read from a text
  std::string_view text;
};

// Tries the two structured keys, then the first content item with non-blank text, and last the
// whole result. A structured key that is present wins even when its value is null. Text items
// after the first non-blank one are not looked at.
PrimaryPayload primary_payload(const Json& result) {
  if (const Json* structured = member(result, "structuredContent")) return {structured};
  if (const Json* structured = member(result, "structured_content")) return {structured};
  if (const Json* content = member(result, "content"); content && content->is_array()) {
    for (const auto& item : *content) {
      const Json* text = member(item, "text");
      if (!text || !text->is_string()) continue;
      std::string_view trimmed = infra::trim_whitespace(text->get_ref<const std::string&>());
      if (trimmed.empty()) continue;
      // A text the bounded reader refuses (not JSON, nested too deep, too large) stays text.
      if (auto parsed = infra::json_parse_within(trimmed); parsed.value) {
        // The parsed value lives on the heap so that its address stays the same when the payload
        // struct is moved or copied; `value` relies on that.
        auto read = std::make_shared<const Json>(std::move(*parsed.value));
        return {read.get(), read};
      }
      return {.text = trimmed};
    }
  }
  return {&result};
}

// What the summary reads of a payload: a text's stand-in holds no more of it
// than its preview shows (counts and flags are never read from a text).
Json summary_stand_in(std::string_view text) {
  // One character beyond the preview limit is kept on purpose. A text of 300 characters becomes
  // 261 here, so the preview still sees it as too long and marks the cut; with exactly 260 it
  // would look complete.
  return Json(std::string(infra::utf8_prefix(text, kPreviewStringChars + 1)));
}

// Numbers and booleans are what remains for the last case.
GenericMcpPrimaryPayloadKind kind_of(const Json& payload) {
  if (payload.is_array() || payload.is_object()) return GenericMcpPrimaryPayloadKind::structured;
  if (payload.is_string()) return GenericMcpPrimaryPayloadKind::text;
  if (payload.is_null()) return GenericMcpPrimaryPayloadKind::none;
  return GenericMcpPrimaryPayloadKind::text_preview;
}

std::uint64_t array_length(const Json* value) { return value && value->is_array() ? value->size() : 0; }

// The text of {"primary_payload_kind": "text", "text": <text>} indented,
// written from the text in place.
infra::FilePieces text_file_pieces(std::string_view text) {
  // The view is captured, not the bytes, so the text must still exist when the writer runs the
  // callback.
  return [text](const infra::PutPiece& put) {
    if (!put("{\n  \"primary_payload_kind\": \"text\",\n  \"text\": ")) return;
    // Remembers whether a piece was refused, so the closing brace is not sent after a stopped
    // write.
    bool more = true;
    infra::dump_json_string_in_pieces(text, [&](std::string_view piece) { return more = put(piece); });
    if (more) put("\n}");
  };
}

// Rows, an object and a text are read in place; what else a payload is, is small.
tool_followup_bundle::BundleFileContent primary_file_content(const PrimaryPayload& primary) {
  // The kind chosen here must match the file name and media type chosen from the same payload:
  // rows for an array, one JSON document for everything else.
  if (!primary.value) return text_file_pieces(primary.text);
  const Json& payload = *primary.value;
  if (payload.is_array()) return tool_followup_bundle::BundleRows{&payload};
  if (payload.is_object()) return tool_followup_bundle::BundleValue{&payload};
  if (payload.is_string()) return text_file_pieces(payload.get_ref<const std::string&>());
  if (payload.is_null()) return infra::json_dump(Json{{"primary_payload_kind", "none"}, {"value", nullptr}}, 2);
  return infra::json_dump(Json{{"primary_payload_kind", "text_preview"}, {"value", payload}}, 2);
}

}  // namespace

std::string_view payload_kind_text(GenericMcpPrimaryPayloadKind kind) {
  switch (kind) {
    case GenericMcpPrimaryPayloadKind::structured: return "structured";
    case GenericMcpPrimaryPayloadKind::text: return "text";
    case GenericMcpPrimaryPayloadKind::text_preview: return "text_preview";
    case GenericMcpPrimaryPayloadKind::none: break;
  }
  return "none";
}

std::string_view file_kind_text(GenericMcpPrimaryFileKind kind) {
  return kind == GenericMcpPrimaryFileKind::results_ndjson ? "results_ndjson" : "result_json";
}

// Unlike the four fields set first, an unknown count or has_more is left out rather than written
// as null.
Json GenericMcpDirectResultSummary::to_json() const {
  Json out{{"primary_payload_kind", payload_kind_text(primary_payload_kind)},
           {"files_followup_allowed", files_followup_allowed},
           {"path_handles_count", path_handles_count},
           {"semantic_preview", semantic_preview}};
  if (returned_count) out["returned_count"] = *returned_count;
  if (total_count) out["total_count"] = *total_count;
  if (has_more) out["has_more"] = *has_more;
  return out;
}

// The assignments run in the order in which the keys are to appear in manifest.json, so moving a
// line moves its key.
OrderedJson GenericMcpFollowupBundleManifest::to_json() const {
  OrderedJson out;
  out["bundle_version"] = bundle_version;
  out["tool_name"] = tool_name;
  out["primary_payload_kind"] = payload_kind_text(primary_payload_kind);
  out["primary_file_kind"] = file_kind_text(primary_file_kind);
  out["primary_file_path"] = primary_file_path;
  out["summary_file_path"] = summary_file_path;
  if (returned_count) out["returned_count"] = *returned_count;
  if (total_count) out["total_count"] = *total_count;
  if (has_more) out["has_more"] = *has_more;
  out["files_followup_allowed"] = files_followup_allowed;
  out["path_handles_count"] = path_handles_count;
  return out;
}

// The mark is added after the cut, so a shortened text has up to max_chars characters plus the
// ellipsis.
std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  std::string_view prefix = infra::utf8_prefix(text, max_chars);
  if (prefix.size() == text.size()) return std::string(text);
  return std::string(prefix) + "…";
}

// An explicit boolean is searched for in all four places before a continuation key is considered:
// {"has_more": false, "next_offset": 20} gives false.
std::optional<bool> extract_has_more(const Json& value) {
  for (const Path& path : {Path{"has_more"}, Path{"page_meta", "has_more"}, Path{"meta", "has_more"},
                           Path{"pagination", "has_more"}})
    if (const Json* flag = at_path(value, path); flag && flag->is_boolean()) return flag->get<bool>();
  // A non-null continuation key can only say yes. A missing or null one leaves the answer unknown,
  // not false.
  for (auto key : {"next_offset", "next_cursor", "next_page_token"})
    if (const Json* next = member(value, key); next && !next->is_null()) return true;
  return std::nullopt;
}

// The order of the paths is their priority. A value that is not a count does not end the search:
// {"total_count": "many", "total": 7} gives 7 when both paths are listed.
std::optional<std::uint64_t> first_u64_at_paths(const Json& value, const std::vector<Path>& paths) {
  for (const auto& path : paths)
    if (const Json* found = at_path(value, path))
      if (auto count = as_count(*found)) return count;
  return std::nullopt;
}

// Shrinks a value to a bounded sketch, with each nested level using up one unit of depth. At depth
// 2, [{"a": [1, 2, 3]}] becomes [{"a": {"count": 3, "type": "array"}}]. Strings are shortened at
// any depth, since that test comes first.
Json compact_for_preview(const Json& value, int depth) {
  if (value.is_string()) return truncate_chars(value.get_ref<const std::string&>(), kPreviewStringChars);
  if (depth <= 0) {
    if (value.is_array()) return Json{{"count", value.size()}, {"type", "array"}};
    if (value.is_object()) return Json{{"count", value.size()}, {"type", "object"}};
    return value;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (std::size_t i = 0; i < value.size() && i < kPreviewArrayItems; ++i) out.push_back(compact_for_preview(value[i], depth - 1));
    // The marker is an extra element: an array of 10 gives four items and {"_truncated_items": 6},
    // five elements in all.
    if (value.size() > kPreviewArrayItems) out.push_back(Json{{"_truncated_items", value.size() - kPreviewArrayItems}});
    return out;
  }
  if (value.is_object()) {
    std::vector<std::string_view> ranked;
    // Preferred keys go in by rank, then the remaining keys; the find below keeps a preferred key
    // from being listed twice.
    for (auto key : kPreferredKeys)
      if (value.contains(key)) ranked.push_back(key);
    for (const auto& [key, _] : value.items())  // sorted keys
      if (std::find(kPreferredKeys.begin(), kPreferredKeys.end(), key) == kPreferredKeys.end()) ranked.push_back(key);
    Json out = Json::object();
    // The ranking decides which keys survive, not how they are ordered in the output, because a
    // Json object sorts its keys.
    for (std::size_t i = 0; i < ranked.size() && i < kPreviewObjectKeys; ++i)
      out[std::string(ranked[i])] = compact_for_preview(value.at(std::string(ranked[i])), depth - 1);
    // An object of 12 fields keeps 8 and gains _truncated_fields with 4.
    if (value.size() > kPreviewObjectKeys) out["_truncated_fields"] = value.size() - kPreviewObjectKeys;
    return out;
  }
  return value;
}

namespace {

// Derives every summary field from the outer result and the chosen payload, which are the same
// object when nothing more specific was found. Flags are sought in the result first and then in
// the payload; counts come from the payload alone.
GenericMcpDirectResultSummary direct_result_summary(const Json& result, const Json& payload) {
  GenericMcpDirectResultSummary summary;
  summary.primary_payload_kind = kind_of(payload);
  // Takes the longest of the three lists, not their sum: lengths 2, 0 and 3 give 3.
  summary.path_handles_count = std::max({array_length(member(result, "path_handles")),
                                         array_length(member(payload, "path_handles")),
                                         array_length(member(result, "output_paths"))});
  summary.returned_count = first_u64_at_paths(
      payload, {{"returned_count"}, {"count"}, {"success_count"}, {"matched_count"}, {"row_count"},
                {"page_meta", "returned_count"}, {"meta", "returned_count"}});
  // The path lookups find nothing in an array, so its own length serves as the count.
  if (!summary.returned_count && payload.is_array()) summary.returned_count = payload.size();
  summary.total_count = first_u64_at_paths(
      payload, {{"total_count"}, {"total"}, {"total_tools"}, {"total_matches"}, {"matched_total"}, {"total_hits"},
                {"total_available"}, {"page_meta", "total_count"}, {"page_meta", "total"}, {"meta", "total_count"},
                {"meta", "total"}, {"pagination", "total"}});
  // Without a stated total, successes and failures are added up: success_count 7 and failed 2 give
  // 9. With no success count either, the total falls back to the returned count, which may itself
  // be unknown.
  if (!summary.total_count) {
    if (auto success = first_u64_at_paths(payload, {{"success_count"}})) {
      const auto failed = first_u64_at_paths(payload, {{"failed_count"}, {"failed"}}).value_or(0);
      // The sum is held at the largest uint64 instead of wrapping round to a small number.
      summary.total_count = *success > std::numeric_limits<std::uint64_t>::max() - failed
                                ? std::numeric_limits<std::uint64_t>::max()
                                : *success + failed;
    } else {
      summary.total_count = summary.returned_count;
    }
  }
  summary.has_more = extract_has_more(result);
  if (!summary.has_more) summary.has_more = extract_has_more(payload);
  // An explicit boolean decides, even a false one beside existing path handles; otherwise having
  // at least one handle allows the follow-up.
  if (const Json* allowed = member(result, "files_followup_allowed"); allowed && allowed->is_boolean())
    summary.files_followup_allowed = allowed->get<bool>();
  else if (const Json* inner = member(payload, "files_followup_allowed"); inner && inner->is_boolean())
    summary.files_followup_allowed = inner->get<bool>();
  else
    summary.files_followup_allowed = summary.path_handles_count > 0;
  summary.semantic_preview = compact_for_preview(payload, 2);
  return summary;
}

}  // namespace

GenericMcpDirectResultSummary build_generic_mcp_direct_result_summary(const Json& result) {
  const PrimaryPayload primary = primary_payload(result);
  if (!primary.value) return direct_result_summary(result, summary_stand_in(primary.text));
  return direct_result_summary(result, *primary.value);
}

// Picks the payload once and builds the summary, the manifest and the files from it, so their
// counts and kinds cannot differ.
GenericMcpFollowupArtifacts build_generic_mcp_followup_artifacts(std::string_view tool_name, const Json& result) {
  const PrimaryPayload primary = primary_payload(result);
  const Json stand_in = primary.value ? Json() : summary_stand_in(primary.text);
  const Json& payload = primary.value ? *primary.value : stand_in;
  GenericMcpDirectResultSummary summary = direct_result_summary(result, payload);

  GenericMcpFollowupBundleManifest manifest;
  manifest.tool_name = std::string(tool_name);
  manifest.primary_payload_kind = summary.primary_payload_kind;
  // This choice and the path below test the same condition; they must change together, along with
  // the media type further down.
  manifest.primary_file_kind =
      payload.is_array() ? GenericMcpPrimaryFileKind::results_ndjson : GenericMcpPrimaryFileKind::result_json;
  manifest.primary_file_path = payload.is_array() ? "primary/results.ndjson" : "primary/result.json";
  manifest.returned_count = summary.returned_count;
  manifest.total_count = summary.total_count;
  manifest.has_more = summary.has_more;
  manifest.files_followup_allowed = summary.files_followup_allowed;
  manifest.path_handles_count = summary.path_handles_count;

  std::vector<std::string> lines{fmt::format("- tool: {}", tool_name),
                                 fmt::format("- primary_payload_kind: {}", payload_kind_text(summary.primary_payload_kind))};
  if (summary.returned_count) lines.push_back(fmt::format("- returned_count: {}", *summary.returned_count));
  if (summary.total_count) lines.push_back(fmt::format("- total_count: {}", *summary.total_count));
  if (summary.has_more) lines.push_back(fmt::format("- has_more: {}", *summary.has_more ? "true" : "false"));
  lines.push_back(fmt::format("- files_followup_allowed: {}", summary.files_followup_allowed ? "true" : "false"));
  lines.push_back(fmt::format("- path_handles_count: {}", summary.path_handles_count));
  lines.push_back(fmt::format("- primary_file: {}", manifest.primary_file_path));
  std::string preview_text;
  // A preview that cannot be dumped costs only its own line; the placeholder is quoted so that it
  // reads as a JSON string.
  try {
    preview_text = infra::json_dump(summary.semantic_preview);
  } catch (...) {
    preview_text = "\"<preview-unavailable>\"";
  }
  // The cut falls on the dumped text, so a long preview may end in the middle of a value and is
  // then not valid JSON.
  lines.push_back(fmt::format("- semantic_preview: {}", truncate_chars(preview_text, kSummaryPreviewChars)));
  std::string summary_text;
  for (std::size_t i = 0; i < lines.size(); ++i) summary_text += (i ? "\n" : "") + lines[i];

  GenericMcpFollowupArtifacts artifacts;
  artifacts.bundle_blueprint.files = {
      {"manifest.json", "application/json", infra::json_dump(manifest.to_json(), 2)},
      {"summary.md", "text/markdown", std::move(summary_text)},
      {manifest.primary_file_path, payload.is_array() ? "application/x-ndjson" : "application/json",
       primary_file_content(primary)},
  };
  // Moved only now, because the file list above still reads the manifest for its JSON and for the
  // primary path.
  artifacts.bundle_blueprint.manifest = std::move(manifest);
  artifacts.direct_result_summary = std::move(summary);
  // Keeps a payload parsed from text alive, since the primary file's content may point into it. It
  // is null when the payload lies in the result itself or stayed text, and then the caller's
  // result must live on.
  artifacts.read_payload = primary.read;
  return artifacts;
}

}  // namespace ostrel::tools::followup_bundle_mcp
