/*
 * Turns the text of a failed vision call into a record, judges from that record whether the
 * provider failed to fetch an image URL, and renders attempts and failures as JSON. The parser
 * fills the record, the fetch check reads it, and the two builders copy its fields into a trace
 * entry and into the final error text. No state is kept between calls, so the caller has to
 * collect the trace entries and hand them to the error text builder.
 */
#include "tools/images/provider_errors.hpp"

#include <array>
#include <algorithm>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/images/image_items.hpp"

namespace ostrel::tools::images {
namespace {

using infra::Json;

constexpr std::string_view kApiErrorPrefix = "Image analysis API error ";

// The texts are lower-cased before the search, so a new marker must be written in lower case. A
// marker also matches inside a longer word: "downloading failed" contains "download".
constexpr std::array<std::string_view, 11> kFetchMarkers{
    "invalid_image_url", "image url",       "image_url",     "failed to fetch", "unable to fetch", "could not fetch",
    "download",          "unsupported image", "invalid image", "could not access", "cannot access"};

// Compared with the first three characters of a status, so an entry of another length would not
// match.
constexpr std::array<std::string_view, 6> kFetchStatuses{"400", "403", "404", "408", "415", "422"};

// A non-object, a missing key and a value of another type all count as absent: a numeric
// {"status": 404} gives no status, the string "404" does.
std::optional<std::string> string_member(const Json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool contains_fetch_marker(std::string_view text) {
  return std::any_of(kFetchMarkers.begin(), kFetchMarkers.end(),
                     [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

}  // namespace

ImageAnalysisProviderError parse_image_analysis_provider_error(std::string_view text) {
  std::string_view t = infra::trim_whitespace(text);
  ImageAnalysisProviderError error;

  // Only the first colon splits the text, because the JSON after it has colons of its own. When
  // the rest does not parse as JSON, the forms below are tried.
  if (auto colon = t.find(':'); colon != std::string_view::npos) {
    std::string_view prefix = infra::trim_whitespace(t.substr(0, colon));
    std::string_view rest = infra::trim_whitespace(t.substr(colon + 1));
    if (auto parsed = infra::json_parse_within(rest).value) {
      error.status = string_member(*parsed, "status");
      // Without a "message" string the whole trimmed text is kept, so the failure still has
      // something to show.
      error.message = string_member(*parsed, "message").value_or(std::string(t));
      error.reason = string_member(*parsed, "reason");
      if (parsed->is_object()) {
        auto retryable = parsed->find("retryable");
        // Only a JSON true sets the flag; the string "true" or the number 1 leaves it false.
        error.retryable = retryable != parsed->end() && retryable->is_boolean() && retryable->get<bool>();
      }
      // A text that starts with the colon has no prefix and keeps the default code.
      if (!prefix.empty()) error.code = std::string(prefix);
      return error;
    }
  }

  if (t.size() >= kApiErrorPrefix.size() && t.starts_with(kApiErrorPrefix)) {
    std::string_view rest = t.substr(kApiErrorPrefix.size());
    // "Image analysis API error 404 Not Found: no such picture" gives the status "404 Not Found"
    // and the message "no such picture". With no colon after the prefix, the whole text becomes
    // the message.
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
      error.status = std::string(infra::trim_whitespace(rest.substr(0, colon)));
      error.message = std::string(infra::trim_whitespace(rest.substr(colon + 1)));
      return error;
    }
  }

  error.message = std::string(t);
  return error;
}

bool is_image_url_fetch_error(const ImageAnalysisProviderError& error) {
  if (error.retryable) return false;
  std::string message = infra::ascii_lowercase(error.message);
  std::string reason = infra::ascii_lowercase(error.reason.value_or(""));
  std::string status = infra::ascii_lowercase(error.status.value_or(""));
  if (contains_fetch_marker(message) || contains_fetch_marker(reason)) return true;
  // Reached when no marker matched. The status "404 not found" with the message "image missing" is
  // cut to "404" and counts as a fetch failure; the same status with "model missing" does not.
  if (status.size() >= 3 && message.find("image") != std::string::npos) {
    std::string_view code = std::string_view(status).substr(0, 3);
    return std::find(kFetchStatuses.begin(), kFetchStatuses.end(), code) != kFetchStatuses.end();
  }
  return false;
}

Json build_image_analysis_retry_trace_entry(int attempt, const PreparedVisionBatch& batch, std::string_view status,
                                            const std::optional<ImageAnalysisProviderError>& error) {
  Json hosts = Json::array();
  std::size_t inline_count = 0;
  for (const auto& input : batch.inputs) {
    if (input.base64_data) ++inline_count;
    // Inline inputs carry an empty URL, so they add to the count but name no host. For the others
    // only the host is listed, once and in order of first appearance, without path or query.
    if (input.url.empty()) continue;
    auto parts = infra::parse_url(input.url);
    if (!parts || parts->host.empty()) continue;
    if (std::find(hosts.begin(), hosts.end(), Json(parts->host)) == hosts.end()) hosts.push_back(parts->host);
  }
  // Zero is tested first, so an empty batch is "url" although its count also equals its size. One
  // inline input out of three gives "mixed".
  std::string_view kind = inline_count == 0                       ? "url"
                          : inline_count == batch.inputs.size() ? "inline"
                                                                  : "mixed";
  Json entry = Json::object();
  entry["attempt"] = attempt;
  entry["image_count"] = batch.inputs.size();
  entry["input_hosts"] = std::move(hosts);
  entry["input_kind"] = kind;
  if (error) {
    entry["provider_message"] = error->message;
    entry["provider_status"] = json_text_or_null(error->status);
  }
  entry["relay_used"] = batch.relay_used;
  entry["status"] = status;
  entry["transport_strategy"] = batch.transport_strategy;
  return entry;
}

std::string build_image_analysis_provider_error_text(const ImageAnalysisProviderError& error,
                                                     std::string_view transport_strategy, const Json& trace) {
  Json body = Json::object();
  body["error_code"] = error.code;
  body["message"] = error.message;
  body["provider_status"] = json_text_or_null(error.status);
  body["reason"] = json_text_or_null(error.reason);
  body["retry_trace"] = trace;
  body["retryable"] = error.retryable;
  body["transport_strategy"] = transport_strategy;
  return std::string(kProviderErrorCode) + ": " + infra::json_dump(body);
}

}  // namespace ostrel::tools::images
