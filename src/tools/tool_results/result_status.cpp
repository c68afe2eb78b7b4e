/*
 * Sorts a result into one of three outcomes, which the two status functions then put into their
 * own words, so for the same arguments they agree on what failed. The failure check reuses that
 * sorting with the call flag off and looks at two more members first, so a result can report
 * failure while both status functions, given a false flag, still word it as a success.
 */
#include "tools/tool_results/result_status.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

enum class Outcome { success, partial, failure };

Outcome outcome_of(const infra::Json& result, bool is_error) {
  // Tested before the result's shape, so a failed call stays a failure even when its result says
  // "ok" or is not an object.
  if (is_error) return Outcome::failure;
  if (!result.is_object()) return Outcome::success;
  auto status = result.find("status");
  if (status == result.end() || !status->is_string()) return Outcome::success;
  const std::string word = infra::ascii_lowercase(infra::trim_whitespace(status->get_ref<const std::string&>()));
  if (word == "error" || word == "failed") return Outcome::failure;
  if (word == "partial") return Outcome::partial;
  return Outcome::success;
}

}  // namespace

std::string tool_result_artifact_status(const infra::Json& result, bool is_error) {
  switch (outcome_of(result, is_error)) {
    case Outcome::failure: return "failed";
    case Outcome::partial: return "partial";
    case Outcome::success: break;
  }
  return "completed";
}

std::string envelope_status_from_result(const infra::Json& result, bool is_error) {
  switch (outcome_of(result, is_error)) {
    case Outcome::failure: return "error";
    case Outcome::partial: return "partial";
    case Outcome::success: break;
  }
  return "ok";
}

bool result_reports_failure(const infra::Json& result) {
  if (!result.is_object()) return false;
  if (auto error = result.find("error"); error != result.end() && !error->is_null()) {
    // A non-string error such as false, 0 or {} counts as a failure; a blank string falls through
    // to the checks below.
    if (!error->is_string() || !infra::trim_whitespace(error->get_ref<const std::string&>()).empty()) return true;
  }
  if (auto success = result.find("success"); success != result.end() && success->is_boolean() && !success->get<bool>())
    return true;
  return outcome_of(result, false) == Outcome::failure;
}

}  // namespace ostrel::tools
