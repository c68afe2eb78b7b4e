/*
 * Turns raw updater failures into fixed or prefixed messages by searching the lowered text for
 * known words. The order of the tests decides which message wins when several words occur.
 */
#include "main/update/update_errors.hpp"

#include <fmt/format.h>

#include <initializer_list>

#include "infra/text/utf8.hpp"

namespace ostrel::main {
namespace {

// False for an empty list; an empty needle would match every text.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// Changes only the bytes A to Z, so UTF-8 sequences pass through unharmed.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string classify_updater_error(std::string_view operation, std::string_view raw_message) {
  std::string_view trimmed = infra::trim_whitespace(raw_message);
  std::string lowered = ascii_lower(trimmed);
  // Tested before the metadata words: "manifest: 404" during a check is reported as a missing
  // manifest, not as invalid metadata.
  if (contains_any(lowered, {"404", "release not found"})) {
    return operation == "download" ? "Update download failed because the release asset was not found."
                                   : "Update check failed because the release manifest was not found.";
  }
  if (contains_any(lowered, {"invalid updater format", "serialization", "json", "manifest"})) {
    return "Update metadata is invalid. Please publish a fresh release and try again.";
  }
  if (contains_any(lowered, {"signature", "minisign", "base64"})) {
    return "Downloaded update failed signature verification.";
  }
  // The fallbacks quote the trimmed text in its original case; the lowered copy serves matching
  // only.
  if (operation == "install") return fmt::format("Update install failed. {}", trimmed);
  if (operation == "download") return fmt::format("Update download failed. {}", trimmed);
  return fmt::format("Update check failed. {}", trimmed);
}

}  // namespace ostrel::main
