/*
 * Shrinks a tool result to a character budget by removing the least needed fields first. The
 * content is sorted by shape into receipt, envelope, model delta or plain text, and each shape has
 * its own series of cuts, which stops at the first form that fits. The last-cut function builds on
 * that: it first tries to keep an envelope's fields around a shortened value, then the ordinary
 * degrading, then a small fixed set of keys with a head of the value. Several steps have a lower
 * floor, so a result may still exceed a very small budget.
 */
#include "llm/tool_result_truncation.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/conversation.hpp"
#include "llm/tool_result_shapes.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Order matters: minimal_row keeps the leading entries alone, so a key inserted near the front
// changes what survives the harder cut.
constexpr std::array<std::string_view, 21> kIdentityKeys = {
    "rank", "id", "doc_uid", "source_doc_id", "paper_id", "patent_id", "patent_number", "publication_number",
    "application_number", "title", "assignees", "source", "jurisdiction", "application_date", "publication_date",
    "granted_date", "expired_date", "cited_count", "ipc", "cpc", "url"};
// Covers "rank" through "application_number"; "title" is the tenth key and falls outside.
constexpr std::size_t kMinimalIdentityKeys = 9;

// Ordered from widest to narrowest, because shrink_model_delta takes the first list whose result
// fits. "mode" is in each list, so a picked delta still says what it is.
const std::vector<std::vector<std::string_view>>& model_delta_key_lists() {
  static const auto* lists = new std::vector<std::vector<std::string_view>>{
      {"mode", "status", "tool_name", "tool_call_id", "matched_count", "returned_count", "ipc_top", "error",
       "receipt_ref", "ask_response", "ask_response_truncated"},
      {"mode", "status", "tool_name", "tool_call_id", "matched_count", "returned_count", "error", "ask_response",
       "ask_response_truncated"},
      {"mode", "status", "tool_call_id", "matched_count", "returned_count", "ask_response", "ask_response_truncated"},
      {"mode", "status", "ask_response", "ask_response_truncated"},
  };
  return *lists;
}

// Must stay in descending order, so that the first candidate that fits is also the one keeping the
// most text.
constexpr std::array<std::size_t, 14> kAskResponseLimits = {600, 400, 300, 220, 160, 120, 80, 60, 40, 24, 12, 4, 1, 0};

// The two overloads measure differently: a string counts its own characters, a Json value counts
// its compact JSON, including quotes and escapes. Wrapping a text in Json before the call
// therefore makes it longer.
bool fits(const std::string& text, std::size_t budget) { return infra::utf8_char_count(text) <= budget; }
bool fits(const Json& value, std::size_t budget) { return json_chars(value) <= budget; }

// Sizes are unsigned, so a plain subtraction would wrap to a huge number when the budget is
// smaller than the reserve.
std::size_t floored_minus(std::size_t value, std::size_t minus) { return value > minus ? value - minus : 0; }

bool has_non_null(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

Json identity_row(const Json& row) {
  Json kept = Json::object();
  for (std::string_view key : kIdentityKeys) {
    if (!has_non_null(row, key)) continue;
    const Json& value = row.at(std::string(key));
    if ((key == "url" || key == "title") && value.is_string()) {
      kept[std::string(key)] = infra::truncate_chars(value.get_ref<const std::string&>(), 96);
    } else if ((key == "ipc" || key == "cpc" || key == "assignees") && value.is_array()) {
      // The minimum keeps the end iterator inside lists that hold fewer than two items.
      kept[std::string(key)] = Json(value.begin(), value.begin() + std::min<std::ptrdiff_t>(2, value.size()));
    } else {
      kept[std::string(key)] = value;
    }
  }
  return kept;
}

// Runs on rows that identity_row has already reduced. A row with a rank and a title keeps the rank
// alone; a row with just a title keeps that, cut to 48, so it does not become empty.
Json minimal_row(const Json& row) {
  Json kept = Json::object();
  for (std::size_t i = 0; i < kMinimalIdentityKeys; ++i) {
    if (has_non_null(row, kIdentityKeys[i])) kept[std::string(kIdentityKeys[i])] = row.at(std::string(kIdentityKeys[i]));
  }
  if (kept.empty()) {
    auto title = row.find("title");
    if (title != row.end() && title->is_string()) kept["title"] = infra::truncate_chars(title->get<std::string>(), 48);
  }
  return kept;
}

// Rows that are not objects are left as they are, and none is removed, so the row count stays the
// same through both passes.
void map_object_rows(Json& view, Json (*transform)(const Json&)) {
  auto rows = view.find("rows");
  if (rows == view.end() || !rows->is_array()) return;
  for (Json& row : *rows) {
    if (row.is_object()) row = transform(row);
  }
}

// The caller must have checked that "prompt_view" is a non-null object, as read_result_envelope
// and has_non_null do together. The finished envelope is not measured against the budget here.
Json degrade_envelope_with_prompt_view(Json envelope, std::size_t budget) {
  envelope.erase("derived");
  envelope.erase("raw_payload");
  envelope.erase("raw_excerpt");
  // Limits the view alone and leaves 1200 characters for the other fields. A budget of 3000 allows
  // the view 1800; a budget of 1500 would leave 300, so the floor of 800 applies.
  const std::size_t limit = std::max<std::size_t>(floored_minus(budget, 1200), 800);
  Json& view = envelope["prompt_view"];
  if (json_chars(view) <= limit) return envelope;

  map_object_rows(view, identity_row);
  view["completeness"] = "all_returned_row_identities";
  // The envelope reader lets a null "omitted_fields" through, and the search and appends below
  // need an array.
  if (!view.contains("omitted_fields") || !view["omitted_fields"].is_array()) view["omitted_fields"] = Json::array();
  Json& omitted = view["omitted_fields"];
  // The search keeps a field that the view already lists from being named twice.
  for (std::string_view field : {"abstract", "snippet", "summary", "score", "text"}) {
    if (std::find(omitted.begin(), omitted.end(), Json(field)) == omitted.end()) omitted.push_back(field);
  }
  if (json_chars(view) <= limit) return envelope;

  map_object_rows(view, minimal_row);
  const std::size_t rows = view.contains("rows") && view["rows"].is_array() ? view["rows"].size() : 0;
  // Replaces whatever summary the view had, which frees its space and tells the reader that the
  // rows were reduced.
  view["summary"] = Json{{"rows_preserved", rows}, {"degraded_for_context_budget", true}};
  return envelope;
}

Json degrade_envelope_without_prompt_view(Json envelope, std::size_t budget) {
  if (fits(envelope, budget)) return envelope;
  envelope.erase("derived");
  if (fits(envelope, budget)) return envelope;
  if (has_non_null(envelope, "raw_payload")) {
    // The payload is moved out before its key is erased, because the excerpt below is still to be
    // taken from it.
    Json payload = std::move(envelope["raw_payload"]);
    envelope.erase("raw_payload");
    // Reserves 320 characters for the other fields, within 80 to 2400: a budget of 2000 gives
    // 1680, 300 gives 80 and 5000 gives 2400. A payload no longer than that goes back whole under
    // its own key.
    ValueExcerpt excerpt = value_excerpt(payload, std::min<std::size_t>(std::max<std::size_t>(floored_minus(budget, 320), 80), 2400));
    if (excerpt.excerpt) envelope["raw_excerpt"] = *excerpt.excerpt;
    if (excerpt.payload) envelope["raw_payload"] = *excerpt.payload;
    envelope["raw_truncated"] = excerpt.truncated;
    envelope["raw_size_chars"] = excerpt.total_chars;
  }
  if (fits(envelope, budget)) return envelope;
  auto excerpt = envelope.find("raw_excerpt");
  if (excerpt != envelope.end() && excerpt->is_string()) {
    // A second, tighter cut, since the excerpt was measured in plain characters and its escapes
    // lengthen the JSON. A budget of 1000 gives 720.
    const std::size_t cut = std::min<std::size_t>(std::max<std::size_t>(floored_minus(budget, 280), 40), 1200);
    *excerpt = std::string(infra::utf8_prefix(excerpt->get_ref<const std::string&>(), cut));
  }
  return envelope;
}

// Returns a JSON string that holds the serialised delta, not an object, and the budget is measured
// on that inner text.
Json shrink_model_delta(const Json& delta, std::size_t budget) {
  const bool ask = delta.contains("ask_response") && delta.value("tool_name", Json()) == Json("ask");
  if (ask) {
    // Yields nothing just when "ask_response" is not a string; such a delta goes on through the
    // general steps below.
    if (auto text = truncate_ask_model_delta_for_budget(delta, budget)) return Json(*text);
  }
  Json trimmed = delta;
  for (const char* noisy : {"preview", "warnings", "next_actions"}) trimmed.erase(noisy);
  if (std::string text = serialize_map(trimmed); fits(text, budget)) return Json(text);
  for (const auto& keys : model_delta_key_lists()) {
    Json picked = Json::object();
    for (std::string_view key : keys) {
      auto it = trimmed.find(key);
      if (it != trimmed.end()) picked[std::string(key)] = *it;
    }
    if (std::string text = serialize_map(picked); fits(text, budget)) return Json(text);
  }
  Json least = Json{{"mode", "model_delta"}};
  if (trimmed.contains("status")) least["status"] = trimmed["status"];
  if (std::string text = serialize_map(least); fits(text, budget)) return Json(text);
  return Json("{}");
}

}  // namespace

std::string truncate_for_budget(std::string_view text, std::size_t max_chars) {
  return infra::truncate_chars(text, max_chars);
}

std::string serialize_map(const Json& object) {
  if (!object.is_object()) return "{}";
  return infra::json_dump(object);
}

Json build_ask_model_delta_map(const Json& source, bool include_tool_name, bool include_tool_call_id,
                               std::string_view ask_response, bool truncated) {
  Json delta = Json::object();
  delta["mode"] = "model_delta";
  if (source.contains("status")) delta["status"] = source["status"];
  if (include_tool_name && source.contains("tool_name")) delta["tool_name"] = source["tool_name"];
  if (include_tool_call_id && source.contains("tool_call_id")) delta["tool_call_id"] = source["tool_call_id"];
  delta["ask_response"] = ask_response;
  delta["ask_response_truncated"] = truncated;
  return delta;
}

// All lengths of the answer are tried before an identifier is dropped, so the call id outlives the
// answer text. For an answer of 500 characters the limit 600 is skipped and the candidates are the
// full text, then cuts at 400, 300 and so on down to the empty string.
std::optional<std::string> truncate_ask_model_delta_for_budget(const Json& source, std::size_t budget) {
  auto response = source.find("ask_response");
  if (response == source.end() || !response->is_string()) return std::nullopt;
  const std::string& full = response->get_ref<const std::string&>();
  auto flag = source.find("ask_response_truncated");
  const bool source_truncated = flag != source.end() && flag->is_boolean() && flag->get<bool>();

  std::vector<std::string> candidates{full};
  const std::size_t full_chars = infra::utf8_char_count(full);
  for (std::size_t limit : kAskResponseLimits) {
    if (full_chars <= limit) continue;
    std::string cut = truncate_for_budget(full, limit);
    if (std::find(candidates.begin(), candidates.end(), cut) == candidates.end()) candidates.push_back(std::move(cut));
  }
  if (std::find(candidates.begin(), candidates.end(), "") == candidates.end()) candidates.emplace_back();

  for (auto [with_name, with_call_id] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, false}}) {
    for (const std::string& candidate : candidates) {
      // A flag already set in the source stays set, even when the answer is used here without a
      // further cut.
      const bool truncated = source_truncated || candidate != full;
      std::string text = serialize_map(build_ask_model_delta_map(source, with_name, with_call_id, candidate, truncated));
      if (fits(text, budget)) return text;
    }
  }
  return serialize_map(build_ask_model_delta_map(source, false, false, "", true));
}

// The receipt test comes first because a receipt would pass the envelope test too. A structured
// result with mistyped fields matches neither reader and is cut as plain text at the end.
Json truncate_tool_result_for_budget(const Json& content, std::size_t budget) {
  const std::string text = serialize_tool_result_content(content);
  if (fits(text, budget)) return content;
  if (auto receipt = read_protocol_receipt(content)) return compact_tool_result_protocol_receipt(*receipt, budget);
  if (auto envelope = read_result_envelope(content)) {
    if (has_non_null(*envelope, "prompt_view")) return degrade_envelope_with_prompt_view(std::move(*envelope), budget);
    return degrade_envelope_without_prompt_view(std::move(*envelope), budget);
  }
  if (content.is_object() && content.value("mode", Json()) == Json("model_delta")) {
    return shrink_model_delta(content, budget);
  }
  return Json(truncate_for_budget(text, budget));
}

namespace {

// What a result cut to its head keeps at the least beside the head: the
// call, its outcome and the handle that reads the stored result.
constexpr std::array<std::string_view, 11> kHeadAndHandleKeys = {
    "mode",       "schema_version",  "request_id", "artifact_ref", "tool_name", "tool_call_id",
    "status",     "error",           "display_ref", "exact_read_plan", "raw_size_chars"};
// The least of a value's head that a result cut to its head keeps.
constexpr std::size_t kLeastHeadChars = 160;

// The text a cut result's head is taken from: the value it carries, else its summary.
std::string head_source(const Json& result) {
  // The first non-null field wins, so an existing excerpt is preferred to the payload.
  for (std::string_view key : {"raw_excerpt", "raw_payload", "prompt_view", "result_summary"}) {
    auto found = result.find(key);
    if (found != result.end() && !found->is_null()) return serialize_tool_result_content(*found);
  }
  return {};
}

// `result` with the longest head of `text` in "raw_excerpt" that keeps it
// within `budget` characters of compact JSON (escapes counted), never less
// than a short head.
Json with_head(Json result, std::string_view text, std::size_t budget) {
  // The empty placeholder replaces any earlier excerpt and puts the key and quotes into the
  // measured frame, so the room left is for text alone.
  result["raw_excerpt"] = "";
  const std::size_t frame = json_chars(result);
  // Never past the text's end: a head cut again a little shorter (its escapes
  // counted) would otherwise keep the whole text each round, and not fit.
  std::size_t room = std::min(std::max(floored_minus(budget, frame), kLeastHeadChars), infra::utf8_char_count(text));
  for (int round = 0; round < 4; ++round) {
    result["raw_excerpt"] = std::string(infra::utf8_prefix(text, room));
    const std::size_t over = floored_minus(json_chars(result), budget);
    if (over == 0 || room <= kLeastHeadChars) break;
    // Each character removed shortens the JSON by at least one, so taking off the excess is enough
    // unless the floor steps in. With 700 characters of room and 50 line breaks, each written as
    // two characters, the result is 50 over and the next round uses 650.
    room = std::max(floored_minus(room, over), kLeastHeadChars);
  }
  return result;
}

// The cut marks of a result whose value is cut to its head.
void mark_cut(Json& result, std::size_t value_chars) {
  result["raw_truncated"] = true;
  // A size already recorded is kept, since the count passed in may be that of an excerpt and not
  // of the whole value.
  if (!has_non_null(result, "raw_size_chars")) result["raw_size_chars"] = value_chars;
  // The hint tells the model to use the plan, so it is added just when there is one.
  if (has_non_null(result, "exact_read_plan")) result["rehydration_hint"] = kCutToolResultHint;
}

}  // namespace

Json cut_tool_result_to_head(const Json& content, std::size_t budget) {
  if (fits(content, budget)) return content;
  // An envelope that carries its value keeps everything else, and as much of the value's head as fits.
  if (auto envelope = read_result_envelope(content);
      envelope && !has_non_null(*envelope, "prompt_view") &&
      (has_non_null(*envelope, "raw_excerpt") || has_non_null(*envelope, "raw_payload"))) {
    // Read before the envelope is moved from and its payload erased, as the head is cut from this
    // text.
    const std::string text = head_source(*envelope);
    Json cut = std::move(*envelope);
    cut.erase("derived");
    cut.erase("raw_payload");
    // Marks go in before the head is fitted, so that their own characters count in the frame.
    mark_cut(cut, infra::utf8_char_count(text));
    cut = with_head(std::move(cut), text, budget);
    if (fits(cut, budget)) return cut;
  }
  Json degraded = truncate_tool_result_for_budget(content, budget);
  // Plain text and model deltas leave here whatever their length; the smaller form below is for
  // structured results.
  if (fits(degraded, budget) || !is_tool_result_v2(degraded)) return degraded;
  // Still too long: the call, its outcome, the handle and the head alone.
  Json kept = Json::object();
  for (std::string_view key : kHeadAndHandleKeys)
    if (has_non_null(degraded, key)) kept[std::string(key)] = degraded[std::string(key)];
  // The head comes from the value as it came: the degraded form holds only a short excerpt of it.
  const std::string text = head_source(content);
  mark_cut(kept, infra::utf8_char_count(text));
  return with_head(std::move(kept), text, budget);
}

}  // namespace ostrel::llm
