#include "chat/attachments/text_local_files.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

// Characters of only one line are looked at, and no further than this from the start.
constexpr std::size_t kCandidateBytes = 4096;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool opens_candidate(char32_t before) {
  static constexpr std::u32string_view openers = U"\"'(,:;<[`{\uFF0C\uFF1A\uFF1B";
  return infra::is_unicode_whitespace(before) || openers.find(before) != std::u32string_view::npos;
}

bool starts_path_form(std::string_view rest, std::optional<char32_t> before) {
  if (rest.starts_with("file://") || rest.starts_with("~/") || rest.starts_with("\\\\")) return true;
  if (rest.starts_with('/')) return before != U':';  // not the slashes after a web address's scheme
  return rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == ':' && (rest[2] == '/' || rest[2] == '\\');
}

bool is_edge_punctuation(char32_t c) {
  static constexpr std::u32string_view punctuation = U"!\"'),.:;<>?]`}\uFF01\uFF0C\uFF1A\uFF1B\uFF1F\u3002";
  return punctuation.find(c) != std::u32string_view::npos;
}

std::string_view strip_edge_punctuation(std::string_view text) {
  while (!text.empty() && is_edge_punctuation(infra::utf8_code_point_at(text, 0)))
    text.remove_prefix(infra::utf8_char_length(text, 0));
  // Every punctuation character is valid UTF-8, so a trailing one is found by its length.
  for (bool stripped = true; stripped && !text.empty();) {
    stripped = false;
    for (std::size_t size = 1; size <= std::min<std::size_t>(3, text.size()); ++size) {
      const std::size_t start = text.size() - size;
      if (infra::utf8_char_length(text, start) == size && is_edge_punctuation(infra::utf8_code_point_at(text, start))) {
        text.remove_suffix(size);
        stripped = true;
        break;
      }
    }
  }
  return text;
}

// Where the candidate starting at `start` ends: at the first line break, or
// after the last character that begins within the look-ahead.
std::size_t candidate_end(std::string_view text, std::size_t start) {
  std::size_t pos = start;
  while (pos < text.size() && pos - start <= kCandidateBytes) {
    if (text[pos] == '\r' || text[pos] == '\n') return pos;
    pos += infra::utf8_char_length(text, pos);
  }
  return std::min(pos, text.size());
}

// The longest prefix of the candidate that names a file, with its end.
std::optional<std::pair<fs::path, std::size_t>> longest_file_prefix(std::string_view text, std::size_t start,
                                                                   std::size_t end) {
  std::vector<std::size_t> ends;
  for (std::size_t pos = start; pos < end;) {
    pos += infra::utf8_char_length(text, pos);
    ends.push_back(std::min(pos, end));
  }
  for (auto it = ends.rbegin(); it != ends.rend(); ++it)
    if (auto file = existing_file_from_text_local_candidate(text.substr(start, *it - start)))
      return std::pair{std::move(*file), *it};
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> existing_file_from_text_local_candidate(std::string_view fragment) {
  const std::string_view text =
      infra::trim_whitespace(strip_edge_punctuation(infra::trim_whitespace(fragment)));
  if (text.empty()) return std::nullopt;
  fs::path path;
  if (text.starts_with("file://")) {
    auto url = infra::parse_url(text);
    if (!url || !(url->host.empty() || url->host == "localhost")) return std::nullopt;
    path = url->path;
  } else {
    path = runtime::expand_tilde_path(text);
  }
  // Only absolute paths: a relative one would be read against the process's
  // working folder, which the user never meant.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(fs::status(path, error)) || error) return std::nullopt;
  return path;
}

std::vector<fs::path> find_local_files_in_text(std::string_view text,
                                               const std::function<bool(const fs::path&)>& accept) {
  std::vector<fs::path> found;
  std::optional<char32_t> before;
  std::size_t pos = 0;
  while (pos < text.size() && found.size() < kMaxTextLocalFiles) {
    std::size_t next = pos + infra::utf8_char_length(text, pos);
    if ((!before || opens_candidate(*before)) && starts_path_form(text.substr(pos), before)) {
      if (auto file = longest_file_prefix(text, pos, candidate_end(text, pos))) {
        if (accept(file->first)) found.push_back(std::move(file->first));
        next = file->second;
      }
    }
    // The last character passed over decides whether a candidate may start next.
    for (; pos < next; pos += infra::utf8_char_length(text, pos)) before = infra::utf8_code_point_at(text, pos);
  }
  return found;
}

}  // namespace ostrel::chat
