#include "tools/files/search/grep_records.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "infra/process/bounded_output.hpp"

namespace ostrel::tools {
namespace {

// About what one line's object takes beside its text, in memory and in the
// result's text; so that many short context lines are bounded too.
constexpr std::uint64_t kLineRecordBytes = 256;

// The part of a line a record shows, and where in the line it starts.
struct ShownPart {
  std::string_view text;
  std::size_t start = 0;
};

ShownPart shown_part(std::string_view line, std::optional<std::size_t> match_start) {
  if (line.size() <= grep_line_shown_bytes) return {line, 0};
  // A quarter of the part leads up to the match.
  constexpr std::size_t kLead = grep_line_shown_bytes / 4;
  std::size_t start = match_start && *match_start > kLead ? *match_start - kLead : 0;
  start = std::min(start, line.size() - grep_line_shown_bytes);
  const std::string_view cut = infra::without_cut_character_at_end(line.substr(start, grep_line_shown_bytes));
  const std::string_view whole = infra::without_cut_character_at_start(cut);
  return {whole, start + (cut.size() - whole.size())};
}

infra::Json line_object(std::uint64_t number, std::string_view line, const ShownPart& part) {
  infra::Json object = {{"line", number}, {"content", std::string(part.text)}};
  if (part.text.size() < line.size()) {
    object["content_cut"] = true;
    object["line_bytes"] = line.size();
    if (part.start > 0) object["content_start_byte"] = part.start;
  }
  return object;
}

// A line of `text` between `begin` and `end` (its line feed or the text's
// end), shown without the carriage return before its feed.
struct TextLine {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::string_view shown(std::string_view text) const {
    std::string_view line = text.substr(begin, end - begin);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }
};

// The line that ends at the line feed before `begin`, a line start past the first.
TextLine line_before(std::string_view text, std::size_t begin) {
  const std::size_t feed = begin - 1;
  const void* previous = feed > 0 ? ::memrchr(text.data(), '\n', feed) : nullptr;
  const std::size_t start = previous ? static_cast<std::size_t>(static_cast<const char*>(previous) - text.data()) + 1 : 0;
  return {start, feed};
}

// The line after the one that ends at `end`; none after the text's last line
// (a final line feed opens none).
std::optional<TextLine> line_after(std::string_view text, std::size_t end) {
  if (end + 1 >= text.size()) return std::nullopt;
  const std::size_t start = end + 1;
  const void* feed = std::memchr(text.data() + start, '\n', text.size() - start);
  return TextLine{start, feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) : text.size()};
}

}  // namespace

bool GrepRecords::add(const std::string& file, const GrepMatchLine& match, std::uint64_t before, std::uint64_t after) {
  if (full_) return false;
  const bool first = records_.empty();
  std::string_view content = match.line;
  while (!content.empty() && (content.back() == '\r' || content.back() == '\n')) content.remove_suffix(1);
  const ShownPart part = shown_part(content, match.match_start);
  const std::uint64_t cost = kLineRecordBytes + file.size() + part.text.size();
  if (!first && cost > room_) {
    full_ = true;
    return false;
  }
  std::uint64_t left = room_ > cost ? room_ - cost : 0;
  bool context_cut = false;
  // Takes one context line's room; false once it does not fit.
  auto fits = [&](std::string_view shown) {
    const std::uint64_t charge = kLineRecordBytes + std::min(shown.size(), grep_line_shown_bytes);
    if (charge > left) {
      context_cut = true;
      return false;
    }
    left -= charge;
    return true;
  };

  const std::string_view text = match.text;
  const std::size_t begin = static_cast<std::size_t>(match.line.data() - text.data());
  std::vector<std::string_view> earlier;  // nearest first
  for (TextLine line{begin, begin}; earlier.size() < before && line.begin > 0;) {
    line = line_before(text, line.begin);
    if (!fits(line.shown(text))) break;
    earlier.push_back(line.shown(text));
  }
  std::vector<std::string_view> later;
  for (TextLine line{begin, begin + match.line.size()}; later.size() < after;) {
    auto next = line_after(text, line.end);
    if (!next || !fits(next->shown(text))) break;
    line = *next;
    later.push_back(line.shown(text));
  }
  if (context_cut && !first) {
    full_ = true;
    return false;
  }

  infra::Json before_lines = infra::Json::array();
  for (std::size_t i = earlier.size(); i-- > 0;) {
    before_lines.push_back(line_object(match.number - (i + 1), earlier[i], shown_part(earlier[i], std::nullopt)));
  }
  infra::Json after_lines = infra::Json::array();
  for (std::size_t i = 0; i < later.size(); ++i) {
    after_lines.push_back(line_object(match.number + (i + 1), later[i], shown_part(later[i], std::nullopt)));
  }
  infra::Json record = line_object(match.number, content, part);
  record["file"] = file;
  record["before"] = std::move(before_lines);
  record["after"] = std::move(after_lines);
  if (context_cut) record["context_cut"] = true;
  records_.push_back(std::move(record));
  room_ = left;
  return true;
}

}  // namespace ostrel::tools
