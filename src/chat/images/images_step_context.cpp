/*
 * Condenses an images result record into one line of space-separated parts. Each part is added
 * only if the record yields a usable value, so a partial record gives a shorter line rather than
 * an error.
 */
#include "chat/images/images_step_context.hpp"

#include <string_view>
#include <vector>

#include "chat/step_messages/step_tool_context.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

constexpr std::size_t hint_action_chars = 24;

}  // namespace

std::optional<std::string> image_continuation_hint(const infra::Json& record) {
  if (tool_result_string_field(record, {"query", "semantic_query"})) return std::nullopt;

  std::vector<std::string> parts{"images"};
  if (auto action = record_value_for_projection(record, "action"); action && action->is_string()) {
    const std::string_view trimmed = infra::trim_whitespace(action->get_ref<const std::string&>());
    if (!trimmed.empty()) parts.push_back("action=" + infra::truncate_chars(trimmed, hint_action_chars));
  }
  auto count_part = [&](std::string_view label, std::string_view key, std::string_view fallback) {
    auto value = record_u64_for_projection(record, key);
    // The fallback key is read only when the first gives no number, and the part keeps the first
    // label: images_analyzed 4 without processed_count becomes "processed_count=4".
    if (!value && !fallback.empty()) value = record_u64_for_projection(record, fallback);
    if (value) parts.push_back(std::string(label) + "=" + std::to_string(*value));
  };
  count_part("batch_index", "batch_index", "");
  count_part("processed_count", "processed_count", "images_analyzed");
  count_part("remaining_count", "remaining_count", "remaining");
  if (auto more = record_value_for_projection(record, "has_more")) {
    if (more->is_boolean()) {
      parts.push_back(more->get<bool>() ? "has_more=true" : "has_more=false");
    } else if (more->is_string()) {
      // Text is accepted beside a real boolean, but only as lowercase true or false after
      // trimming; " true " counts, "True" adds nothing.
      const std::string_view text = infra::trim_whitespace(more->get_ref<const std::string&>());
      if (text == "true" || text == "false") parts.push_back("has_more=" + std::string(text));
    }
  }
  // The tool name alone says nothing about progress. One further part is enough, as in "images
  // action=analyze".
  if (parts.size() < 2) return std::nullopt;
  std::string hint = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) hint += " " + parts[i];
  return hint;
}

}  // namespace ostrel::chat
