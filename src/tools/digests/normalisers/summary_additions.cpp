/*
 * Reads a tool's arguments and result as loosely typed JSON and picks out selected keys for a
 * result summary, usually leaving a key out when its value is missing or of another type. The
 * builders share the put helpers, which write a value only when it is present. The image part
 * works in two stages: the row functions judge one fetched row at a time, and the document summary
 * adds their answers up and settles on one request state. Finished parts then enter a target
 * either by overwriting its keys or by filling only absent ones.
 */
#include "tools/digests/normalisers/summary_additions.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/digests/normalisers/result_rows.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::size_t web_fetch_sections_max = 6;
// The closed set of states a result may declare for itself. Text outside it is ignored by
// summarize_document_fetch_images, which then derives the state from the rows.
constexpr std::array<std::string_view, 4> image_states{"not_requested", "requested_but_empty", "partial",
                                                       "returned"};

void put_text(Json& target, std::string_view key, std::optional<std::string> text) {
  if (text) target[std::string(key)] = std::move(*text);
}

void put_count(Json& target, std::string_view key, std::optional<std::uint64_t> count) {
  if (count) target[std::string(key)] = *count;
}

// Tests whether the flag is present, not whether it is true, so a reported false is still written.
// put_count treats a zero the same way.
void put_flag(Json& target, std::string_view key, std::optional<bool> flag) {
  if (flag) target[std::string(key)] = *flag;
}

// Keys are tried in the order given, and the first that yields a count ends the search, even when
// that count is zero.
std::optional<std::uint64_t> first_count(const Json& object, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (auto count = infra::count_member(object, key)) return count;
  return std::nullopt;
}

}  // namespace

Json build_files_result_summary_additions(const Json& arguments, const Json& result) {
  Json additions = Json::object();
  put_text(additions, "action", infra::nonempty_text_member(arguments, "action"));
  for (auto key : {"write_id", "target_ref", "target_display_name"})
    put_text(additions, key, infra::nonempty_text_member(result, key));
  put_text(additions, "content_kind",
           infra::trim_nonempty_from_object_keys(result, {"content_kind", "type", "file_type", "original_type"}));
  for (auto key : {"next_sequence", "chunk_target_bytes", "recommended_append_max_bytes", "append_payload_max_bytes",
                   "bytes_appended", "chunks_appended", "bytes_written", "chunks_written"})
    put_count(additions, key, infra::count_member(result, key));
  for (auto key : {"transactional", "committed", "atomic_finish"})
    put_flag(additions, key, infra::bool_member(result, key));
  for (auto key : {"start_line", "end_line"}) put_count(additions, key, infra::count_member(result, key));
  // total_lines is preferred; document_line_count is read only when the first yields no count.
  put_count(additions, "total_lines", first_count(result, {"total_lines", "document_line_count"}));
  put_flag(additions, "has_more", infra::bool_member(result, "has_more"));
  // A listing cut at its bound says so, and how to see the rest, where the model reads it.
  put_flag(additions, "truncated", infra::bool_member(result, "truncated"));
  put_text(additions, "hint", infra::nonempty_text_member(result, "hint"));
  return additions;
}

Json build_web_fetch_result_summary_additions(const Json& result) {
  Json additions = Json::object();
  put_flag(additions, "cached", infra::bool_member(result, "cached"));
  put_text(additions, "file_path", infra::trim_nonempty_from_object_keys(result, {"file_path", "saved_to"}));
  for (auto key : {"line_count", "char_count"}) put_count(additions, key, infra::count_member(result, key));
  auto sections = infra::nonempty_texts(infra::json_member(result, "sections"));
  if (!sections.empty()) {
    // The count is taken before the list is cut: nine sections give a sections_count of 9 and six
    // entries in "sections".
    additions["sections_count"] = sections.size();
    if (sections.size() > web_fetch_sections_max) sections.resize(web_fetch_sections_max);
    additions["sections"] = sections;
  }
  // An entry counts when it is non-empty text itself or has non-empty text under "handle". The
  // total is written even when zero, so an absent list and an empty one look the same.
  std::uint64_t handles = 0;
  if (const auto* list = infra::json_member(result, "path_handles"); list && list->is_array())
    for (const auto& handle : *list)
      if (infra::nonempty_text(&handle) || infra::nonempty_text_member(handle, "handle")) ++handles;
  additions["path_handles_count"] = handles;
  return additions;
}

Json build_image_analysis_context_delta(const Json& arguments, const Json& result) {
  std::string action = "analyze";
  // The arguments are asked before the result, and the first text action ends the loop: " Analyze
  // " in the arguments becomes "analyze" whatever the result says. Without one, the default above
  // stands.
  for (const auto* source : {&arguments, &result})
    if (const std::string* given = infra::text_member(*source, "action")) {
      action = infra::ascii_lowercase(infra::trim_whitespace(*given));
      break;
    }
  Json delta{{"action", action}};
  put_text(delta, "status", infra::nonempty_text_member(result, "status"));
  const bool analyze = action == "analyze";
  // For an analysis this is a fallback that the count loop below replaces when the result has its
  // own images_analyzed: total 10 with images_analyzed 4 writes 10, then 4, while total 10 alone
  // leaves 10. This line must therefore stay before that loop.
  put_count(delta, analyze ? "images_analyzed" : "total",
            first_count(result, {"total", "previewable_count", "images_analyzed"}));
  if (!analyze) return delta;
  // These values keep whatever JSON type they have; a null is dropped.
  for (auto key : {"scope_kind", "selection_reason", "continuation_state_id", "follow_up", "warnings"})
    if (const auto* value = infra::json_member(result, key); value && !value->is_null()) delta[key] = *value;
  for (auto key : {"batch_index", "batch_count", "total_in_scope", "remaining_count", "estimated_batches_remaining",
                   "images_analyzed"})
    put_count(delta, key, infra::count_member(result, key));
  put_flag(delta, "has_more", infra::bool_member(result, "has_more"));
  return delta;
}

// Goes from a reported count to weaker signs: entries of "images" with a link, then image_urls,
// then 1 or 0 by whether a first image URL is found. A reported zero ends the search at once.
// Three "images" entries, two of them with a link, give 2.
std::uint64_t row_image_count(const Json& row) {
  if (auto count = first_count(row, {"image_count", "images_count", "doc_image_count"})) return *count;
  std::size_t with_url = 0;
  if (const auto* images = infra::json_member(row, "images"); images && images->is_array())
    for (const auto& image : *images) {
      const auto* url = infra::json_member(image, "image_url");
      if (url == nullptr) url = infra::json_member(image, "url");
      if (infra::nonempty_text(url)) ++with_url;
    }
  if (with_url > 0) return with_url;
  if (auto urls = infra::nonempty_texts(infra::json_member(row, "image_urls")); !urls.empty()) return urls.size();
  return row_first_image_url(row) ? 1 : 0;
}

bool row_fetch_failed(const Json& row) {
  if (auto status = infra::nonempty_text_member(row, "status"))
    if (infra::equals_ignore_ascii_case(*status, "error") || infra::equals_ignore_ascii_case(*status, "failed"))
      return true;
  // Comparing the optional with false holds only for a flag that is present and false, so a row
  // without "success" does not count as failed.
  return infra::bool_member(row, "success") == false;
}

std::optional<std::string> row_first_image_url(const Json& row) {
  if (auto url = infra::nonempty_text_member(row, "first_image_url")) return url;
  auto urls = row_image_urls(row, 1);
  if (urls.empty()) return std::nullopt;
  return std::move(urls.front());
}

std::optional<std::string> row_first_image_ref(const Json& row) {
  if (auto ref = infra::nonempty_text_member(row, "first_image_ref")) return ref;
  auto refs = row_image_refs(row, 1);
  if (refs.empty()) return std::nullopt;
  return std::move(refs.front());
}

FetchImageSummary summarize_document_fetch_images(const Json& arguments, const Json& result,
                                                  const std::vector<Json>& rows) {
  FetchImageSummary summary;
  // The result's own flag decides, then the include_images argument. Only when both are absent
  // does an image URL in some row stand for a request.
  summary.images_requested =
      infra::bool_member(result, "images_requested")
          .or_else([&] { return infra::bool_member(arguments, "include_images"); })
          .value_or(std::ranges::any_of(rows, [](const Json& row) { return !row_image_urls(row, 1).empty(); }));
  std::uint64_t successful_rows = 0;
  for (const auto& row : rows) {
    const bool failed = row_fetch_failed(row);
    const auto count = row_image_count(row);
    auto first_url = row_first_image_url(row);
    auto first_ref = row_first_image_ref(row);
    summary.total_image_count += count;
    if (!failed) ++successful_rows;
    const bool has_images = count > 0 || first_url || first_ref;
    // A failed row without images enters neither row tally; one that still carries images goes on
    // to be classified.
    if (failed && !has_images) continue;

    // The row's declared image_state comes first, then the images it carries, then its own
    // images_requested flag, and last the flag for the whole call. An absent or unknown
    // image_state equals none of the texts and falls through. kind has no initial value, so each
    // branch must assign it.
    enum class Kind { with_images, requested_but_empty, passed_over } kind;
    const auto state = infra::nonempty_text_member(row, "image_state");
    if (state == "partial" || state == "returned")
      kind = Kind::with_images;
    else if (state == "not_requested")
      kind = Kind::passed_over;
    else if (state == "requested_but_empty")
      kind = Kind::requested_but_empty;
    else if (has_images)
      kind = Kind::with_images;
    else if (auto requested = infra::bool_member(row, "images_requested"))
      kind = *requested ? Kind::requested_but_empty : Kind::passed_over;
    else
      kind = summary.images_requested ? Kind::requested_but_empty : Kind::passed_over;

    if (kind == Kind::with_images) {
      ++summary.rows_with_images;
      // The URL and the reference are filled independently, each from the first counted row that
      // has one, so they may come from different rows.
      if (!summary.first_image_url) summary.first_image_url = std::move(first_url);
      if (!summary.first_image_ref) summary.first_image_ref = std::move(first_ref);
    } else if (kind == Kind::requested_but_empty) {
      ++summary.rows_requested_but_empty;
    }
  }

  const auto own_state = infra::nonempty_text_member(result, "image_request_state");
  // A recognised state in the result outranks the tallies. Otherwise, with images requested and
  // three successful rows, two with images and one empty give "partial", three with images give
  // "returned", and three empty give "requested_but_empty".
  if (own_state && std::ranges::find(image_states, *own_state) != image_states.end())
    summary.image_request_state = *own_state;
  else if (!summary.images_requested)
    summary.image_request_state = summary.rows_with_images > 0 ? "returned" : "not_requested";
  else if (successful_rows == 0)
    summary.image_request_state = "not_requested";
  else if (summary.rows_with_images == 0)
    summary.image_request_state = "requested_but_empty";
  else
    summary.image_request_state = summary.rows_requested_but_empty > 0 ? "partial" : "returned";
  return summary;
}

// Replaces values the target already holds, unlike the two functions below; an unknown first-image
// text leaves the old value in place.
void insert_fetch_image_summary(Json& target, const FetchImageSummary& summary) {
  if (!target.is_object()) return;
  put_text(target, "first_image_url", summary.first_image_url);
  put_text(target, "first_image_ref", summary.first_image_ref);
  target["image_request_state"] = summary.image_request_state;
  target["rows_with_images"] = summary.rows_with_images;
  target["rows_requested_but_empty"] = summary.rows_requested_but_empty;
  target["total_image_count"] = summary.total_image_count;
  target["images_requested"] = summary.images_requested;
}

void insert_summary_string(Json& summary, std::string_view key, const std::optional<std::string>& text) {
  if (!text || !summary.is_object() || summary.contains(key)) return;
  summary[std::string(key)] = *text;
}

void merge_summary_additions(Json& summary, Json additions) {
  if (!summary.is_object() || !additions.is_object()) return;
  // A key whose value is null still counts as present and keeps its null. The additions arrive by
  // value, so their members can be moved out.
  for (auto& [key, value] : additions.items())
    if (!summary.contains(key)) summary[key] = std::move(value);
}

}  // namespace ostrel::tools
