/*
 * Builds the URL of a model method from a configured base URL by splitting its path into segments,
 * rearranging them and joining them again. A path with a "projects" segment gets the publisher
 * layout; any other path gets a plain "models" collection. The model id is normalized first and
 * percent-encoded after, so a prefix is recognized before its slashes could be escaped.
 */
#include "llm/gemini/gemini_urls.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "infra/net/url.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {
namespace {

// Drops empty and whitespace-only pieces, so doubled, leading and trailing slashes vanish:
// "/v1//models/" gives "v1" and "models". Kept segments are not trimmed.
std::vector<std::string> non_blank_segments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!infra::trim_whitespace(segment).empty()) segments.emplace_back(segment);
    // Steps past the slash. After the last piece this is path.size() + 1, which ends the loop; an
    // empty path takes one round and yields nothing.
    start = end + 1;
  }
  return segments;
}

std::optional<std::size_t> first_position(const std::vector<std::string>& segments, std::string_view name) {
  auto found = std::find(segments.begin(), segments.end(), name);
  if (found == segments.end()) return std::nullopt;
  return static_cast<std::size_t>(found - segments.begin());
}

// A model id goes into the path as one segment: anything that could end the
// path or the segment (or is not plain ASCII) is percent-encoded.
std::string path_segment_text(std::string_view text) {
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
  std::string encoded;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    if (alnum || kKept.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      // Works on the unsigned byte, so a non-ASCII character becomes one escape per UTF-8 byte:
      // "é" turns into "%C3%A9", and a slash into "%2F".
      encoded += fmt::format("%{:02X}", byte);
    }
  }
  return encoded;
}

}  // namespace

// Accepts bare ids and ids with a resource prefix. An id of only slashes or blanks comes back
// empty, which the URL builder rejects.
std::string normalize_gemini_model_id(std::string_view model) {
  std::string_view id = infra::trim_whitespace(model);
  while (id.starts_with('/')) id.remove_prefix(1);
  while (id.ends_with('/')) id.remove_suffix(1);
  // The numbers are the prefix lengths: 7 for both short ones, 25 for the long one. What follows
  // is kept whole, so "models/a/b" gives "a/b", whereas an unknown prefix as in "x/a/b" leaves
  // just the last segment, "b".
  if (id.starts_with("google/") || id.starts_with("models/")) return std::string(id.substr(7));
  if (id.starts_with("publishers/google/models/")) return std::string(id.substr(25));
  auto slash = id.rfind('/');
  if (slash != std::string_view::npos) id = id.substr(slash + 1);
  return std::string(infra::trim_whitespace(id));
}

std::expected<std::string, std::string> build_gemini_model_method_url(const std::string& base, std::string_view model,
                                                                      std::string_view method, bool stream) {
  auto parsed = infra::parse_url(base);
  if (!parsed) return std::unexpected(fmt::format("Invalid Gemini base URL '{}': not an absolute URL", base));
  std::vector<std::string> segments = non_blank_segments(parsed->raw_path);
  if (segments.empty()) {
    return std::unexpected(fmt::format("Cannot derive Gemini generateContent URL from base URL '{}'", base));
  }
  std::string model_id = normalize_gemini_model_id(model);
  if (model_id.empty()) return std::unexpected(std::string("Gemini model name is empty"));
  std::string method_segment = fmt::format("{}:{}", path_segment_text(model_id), method);

  std::vector<std::string> path;
  // For example, "/v1/projects/p1/locations/eu/endpoints" becomes
  // "/v1/projects/p1/locations/eu/publishers/google/models/<model>:<method>".
  if (auto projects = first_position(segments, "projects")) {
    std::size_t p = *projects;
    if (p + 1 >= segments.size()) return std::unexpected(fmt::format("Gemini base URL missing project segment: {}", base));
    auto locations = first_position(segments, "locations");
    if (!locations) return std::unexpected(fmt::format("Gemini base URL missing locations segment: {}", base));
    if (*locations + 1 >= segments.size()) {
      return std::unexpected(fmt::format("Gemini base URL missing location value: {}", base));
    }
    // Only the segments before "projects" are kept as they stand; the rest is rebuilt from the two
    // values, so anything else after "projects" is dropped.
    path.assign(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(p));
    for (const std::string& segment : {std::string("projects"), segments[p + 1], std::string("locations"),
                                       segments[*locations + 1], std::string("publishers"), std::string("google"),
                                       std::string("models"), method_segment}) {
      path.push_back(segment);
    }
  } else {
    path = segments;
    // A base for the OpenAI-compatible interface is turned to the native one: "/v1beta/openai"
    // becomes "/v1beta/models". A base already ending in "models" is not given a second one.
    if (path.back() == "openai") {
      path.back() = "models";
    } else if (path.back() != "models") {
      path.emplace_back("models");
    }
    path.push_back(method_segment);
  }
  std::string joined;
  for (const std::string& segment : path) joined += "/" + segment;
  // The "alt=sse" query makes the streaming method answer with server-sent events, the form the
  // stream reader expects.
  auto url = infra::url_with_path_and_query(
      base, joined, stream ? std::optional<std::string>("alt=sse") : std::optional<std::string>());
  if (!url) return std::unexpected(fmt::format("Invalid Gemini base URL '{}': the path cannot be set", base));
  return *url;
}

}  // namespace ostrel::llm
