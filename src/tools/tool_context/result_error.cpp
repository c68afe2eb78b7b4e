/*
 * Draws a short error text and a set of structured details out of a tool result. The two functions
 * work independently, so a "reason" can serve as the text and also appear among the details.
 */
#include "tools/tool_context/result_error.hpp"

#include <array>
#include <string_view>

#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/streamed_dump.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/result_status.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::size_t error_text_max_chars = 220;
constexpr std::array<std::string_view, 5> error_detail_keys{"error_code", "reason", "hint", "issues", "retryable"};

}  // namespace

std::optional<std::string> result_error_text(const Json& result) {
  if (!result.is_object()) return std::nullopt;
  if (auto error = result.find("error"); error != result.end() && !error->is_null()) {
    // The dump may run to 221 characters, one over the limit, so that truncate_chars can still
    // tell a cut value from one that fits exactly.
    if (!error->is_string())
      return infra::truncate_chars(infra::json_dump_prefix(*error, error_text_max_chars + 1), error_text_max_chars);
    std::string_view text = infra::trim_whitespace(error->get_ref<const std::string&>());
    if (!text.empty()) return infra::truncate_chars(text, error_text_max_chars);
  }
  // A missing, null or blank "error" gets this far. "message" and "reason" can be ordinary fields
  // of a success, so they count as error text only when the result reports a failure.
  if (!result_reports_failure(result)) return std::nullopt;
  for (std::string_view key : {"message", "reason"})
    if (auto text = infra::nonempty_text_member(result, key)) return infra::truncate_chars(*text, error_text_max_chars);
  return std::nullopt;
}

std::optional<Json> result_error_details(const Json& result) {
  if (!result.is_object()) return std::nullopt;
  Json details = Json::object();
  for (std::string_view key : error_detail_keys)
    if (auto found = result.find(key); found != result.end() && !found->is_null()) details[std::string(key)] = *found;
  if (details.empty()) return std::nullopt;
  return details;
}

}  // namespace ostrel::tools
