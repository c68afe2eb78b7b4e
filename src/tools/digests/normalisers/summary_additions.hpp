#pragma once
// The tool-specific parts of a result summary: the files tool's write and read
// window, a web fetch's page facts, an images call's analysis progress and a
// document fetch's image picture; and the small operations that fold them into
// a summary without overwriting. Pure functions; nothing here fails, values of
// an unexpected type only leave keys out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// `arguments` is the call's input (null when there is none).
infra::Json build_files_result_summary_additions(const infra::Json& arguments, const infra::Json& result);
infra::Json build_web_fetch_result_summary_additions(const infra::Json& result);
infra::Json build_image_analysis_context_delta(const infra::Json& arguments, const infra::Json& result);

struct FetchImageSummary {
  std::optional<std::string> first_image_url;
  std::optional<std::string> first_image_ref;
  std::string image_request_state;  // "not_requested", "requested_but_empty", "partial" or "returned"
  std::uint64_t rows_with_images = 0;
  std::uint64_t rows_requested_but_empty = 0;
  std::uint64_t total_image_count = 0;
  bool images_requested = false;
};

FetchImageSummary summarize_document_fetch_images(const infra::Json& arguments, const infra::Json& result,
                                                  const std::vector<infra::Json>& rows);

// The summary's fields under their own names (the two first-image texts only when known).
void insert_fetch_image_summary(infra::Json& target, const FetchImageSummary& summary);

std::uint64_t row_image_count(const infra::Json& row);
bool row_fetch_failed(const infra::Json& row);
std::optional<std::string> row_first_image_url(const infra::Json& row);
std::optional<std::string> row_first_image_ref(const infra::Json& row);

// Adds the text when present and the key is absent; never replaces a value.
void insert_summary_string(infra::Json& summary, std::string_view key, const std::optional<std::string>& text);
// Adds each key of `additions` the summary lacks; the summary's own values win.
void merge_summary_additions(infra::Json& summary, infra::Json additions);

}  // namespace ostrel::tools
