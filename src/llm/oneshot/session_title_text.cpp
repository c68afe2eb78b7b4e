#include "llm/oneshot/session_title_text.hpp"

#include <array>
#include <optional>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/robust_json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kEmptyTitle = "Session title model returned an empty title";
constexpr std::string_view kEchoedRequest = "Session title model echoed the title request";

// The title request's own keys, quoted as its JSON text holds them: an answer
// naming one repeats the request (whole, cut short or fenced) instead of
// answering it.
bool echoes_title_request(std::string_view raw) {
  for (std::string_view key : {"\"first_user_message\"", "\"target_title_language\""})
    if (raw.find(key) != std::string_view::npos) return true;
  return false;
}

bool is_title_trim_char(char32_t c) {
  static constexpr std::array<char32_t, 23> kPunctuation{
      U'!', U'"', U'\'', U',', U';', U'?', U'`', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u3001',
      U'\u3002', U'\u300C', U'\u300D', U'\u300E', U'\u300F', U'\u3010', U'\u3011', U'\uFF01', U'\uFF0C', U'\uFF1B',
      U'\uFF1F'};
  if (infra::is_unicode_whitespace(c)) return true;
  for (char32_t p : kPunctuation) {
    if (p == c) return true;
  }
  return false;
}

std::string_view trim_title(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last_end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    auto length = infra::utf8_char_length(text, pos);
    if (!is_title_trim_char(infra::utf8_code_point_at(text, pos))) {
      if (first == text.size()) first = pos;
      last_end = pos + length;
    }
    pos += length;
  }
  return first == text.size() ? std::string_view() : text.substr(first, last_end - first);
}

// Lines of the answer with every fence line (and the language word that may
// follow its opening backticks) left out; other text has its fences removed.
std::vector<std::string> unfenced_lines(std::string_view raw) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= raw.size()) {
    auto end = raw.find('\n', pos);
    std::string_view line = raw.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto content = infra::trim_whitespace(line);
    if (content.starts_with(kFence)) {
      // An opening fence with a language word ("```text", "```markdown"): the
      // word names the fence's content and is never the title.
      auto after = content.substr(kFence.size());
      bool word_only = after.find_first_of(" \t`") == std::string_view::npos;
      if (word_only) line = {};
    }
    std::string cleaned;
    for (std::size_t i = 0; i < line.size();) {
      if (line.substr(i).starts_with(kFence)) {
        i += kFence.size();
      } else {
        cleaned += line[i++];
      }
    }
    lines.push_back(std::move(cleaned));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

std::string_view first_title_line(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (auto title = trim_title(line); !title.empty()) return title;
  return {};
}

// `{"`, maybe with white space between: the start of a JSON object, whole or
// cut short by the token limit.
bool opens_json_object(std::string_view line) {
  if (!line.starts_with('{')) return false;
  return infra::trim_whitespace_start(line.substr(1)).starts_with('"');
}

// The text of a "title" member (any ASCII case) of an answer that is a JSON object.
std::optional<std::string> json_title_member(std::string_view raw) {
  auto parsed = infra::parse_llm_json(raw);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  for (const auto& [key, value] : parsed->items())
    if (infra::equals_ignore_ascii_case(key, "title") && value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> normalize_session_title_response(std::string_view raw) {
  if (echoes_title_request(raw)) return std::unexpected(std::string(kEchoedRequest));
  // A model asked for a title may answer {"title": "..."}: its title is that
  // member, and a JSON object without one is no title.
  const std::optional<std::string> member = json_title_member(raw);
  const std::vector<std::string> lines = unfenced_lines(member ? std::string_view(*member) : raw);
  std::string_view title = first_title_line(lines);
  if (title.empty() || (!member && opens_json_object(title))) return std::unexpected(std::string(kEmptyTitle));
  for (std::string_view label : {"标题：", "标题:", "Title:", "title:"}) {
    if (title.starts_with(label)) {
      title = trim_title(title.substr(label.size()));
      break;
    }
  }
  if (title.empty() || infra::equals_ignore_ascii_case(title, "new chat")) {
    return std::unexpected(std::string(kEmptyTitle));
  }
  return std::string(title);
}

}  // namespace ostrel::llm
