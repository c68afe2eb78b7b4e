/*
 * Shortens texts, makes name segments and repairs compact headings. Cutting and counting go
 * through the UTF-8 helpers, while the heading code compares only ASCII bytes and copies
 * everything else through. Each function builds and returns its own string, and no state is kept
 * between calls.
 */
#include "infra/text/shared_text.hpp"

#include <optional>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  std::string_view prefix = utf8_prefix(text, max_chars);
  // An equally long prefix means nothing was cut, so no dots are added; the dots come on top of
  // max_chars.
  if (prefix.size() == text.size()) return std::string(text);
  std::string out(prefix);
  out += "...";
  return out;
}

std::string truncate_chars_keeping_end(std::string_view text, std::size_t max_chars) {
  constexpr std::string_view gap = "\n...\n";
  if (utf8_char_count(text) <= max_chars) return std::string(text);
  // With no room for the gap and at least one character, only the end is kept.
  if (max_chars <= gap.size()) return std::string(utf8_suffix(text, max_chars));
  // The gap counts towards the limit: for max_chars 20, kept is 15, head is 5 and the tail gets
  // 10, which with the 5 gap characters makes 20.
  const std::size_t kept = max_chars - gap.size();
  const std::size_t head = kept / 3;
  std::string out(utf8_prefix(text, head));
  out += gap;
  out += utf8_suffix(text, kept - head);
  return out;
}

std::string sanitize_path_segment(std::string_view text, std::string_view empty_name) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // Stepping by whole characters gives a multi-byte character one "_" instead of one per byte.
    std::size_t length = utf8_char_length(text, pos);
    char c = text[pos];
    bool keep = length == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '_');
    out += keep ? c : '_';
    pos += length;
  }
  std::size_t first = out.find_first_not_of('_');
  // Nothing but "_" is left, or the text was empty; past this point both searches are sure to find
  // a character.
  if (first == std::string::npos) return std::string(empty_name);
  std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

namespace {

struct Fence {
  char marker;
  std::size_t run;
};

// The fence marker and run length when `line` (leading white space ignored)
// starts with at least three backticks or three tildes.
std::optional<Fence> fence_of(std::string_view line) {
  std::string_view rest = trim_whitespace_start(line);
  if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return std::nullopt;
  std::size_t run = rest.find_first_not_of(rest[0]);
  // The line holds nothing but marker characters, so the run reaches its end.
  if (run == std::string_view::npos) run = rest.size();
  if (run < 3) return std::nullopt;
  return Fence{rest[0], run};
}

bool is_heading_separator(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '#';
}

// Appends `line` (without terminator), with a space inserted after the
// hashes when it is a compact heading.
void append_heading_line(std::string& out, std::string_view line) {
  std::size_t spaces = line.find_first_not_of(' ');
  // Four or more leading spaces make an indented code block in Markdown, so such a line is copied
  // untouched, as is a blank one.
  if (spaces == std::string_view::npos || spaces > 3) {
    out += line;
    return;
  }
  std::size_t hashes_end = line.find_first_not_of('#', spaces);
  std::size_t hashes = (hashes_end == std::string_view::npos ? line.size() : hashes_end) - spaces;
  // Only one to six hashes followed directly by text are changed. "##Results" has hashes_end 2 and
  // becomes "## Results"; "## Results", "###" and "#######x" stay as they are.
  if (hashes < 1 || hashes > 6 || hashes_end == std::string_view::npos ||
      is_heading_separator(line[hashes_end])) {
    out += line;
    return;
  }
  out += line.substr(0, hashes_end);
  out += ' ';
  out += line.substr(hashes_end);
}

}  // namespace

std::string normalize_compact_atx_headings(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  // Carried from line to line; while it is set, lines are copied whole, so a "#include" in a code
  // block gets no space.
  std::optional<Fence> open_fence;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t newline = text.find('\n', start);
    std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view whole = text.substr(start, end - start);
    start = end;

    std::string_view terminator;
    // The terminator is split off and added back unchanged, so mixed line endings survive and a
    // last line without one gains none.
    if (whole.ends_with("\r\n")) terminator = whole.substr(whole.size() - 2);
    else if (whole.ends_with('\n')) terminator = whole.substr(whole.size() - 1);
    std::string_view line = whole.substr(0, whole.size() - terminator.size());

    if (auto fence = fence_of(line)) {
      // A fence closes only on the same marker with a run at least as long: "```" inside a block
      // opened by "````" is content.
      if (!open_fence) open_fence = fence;
      else if (fence->marker == open_fence->marker && fence->run >= open_fence->run) open_fence.reset();
      out += whole;
    } else if (open_fence) {
      out += whole;
    } else {
      append_heading_line(out, line);
      out += terminator;
    }
  }
  return out;
}

}  // namespace ostrel::infra
