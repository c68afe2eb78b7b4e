#pragma once
// Fenced code read as CommonMark reads it, line by line: a fence is a run of
// three or more "`" or "~" after any indent (a "`" fence's info string holds
// no "`"), and the block it opens runs to a line of the same character, at
// least as long, with nothing after it but blanks, or to the end of the text.
#include <cstddef>
#include <optional>
#include <string_view>

namespace ostrel::infra {

struct MarkdownFence {
  char mark = '`';  // "`" or "~"
  std::size_t length = 0;
};

// The fence `line` opens, if it is an opening fence.
std::optional<MarkdownFence> markdown_opening_fence(std::string_view line);

// Whether `line` closes the block that `fence` opened.
bool closes_markdown_fence(const MarkdownFence& fence, std::string_view line);

// `line` after at most `most` quote markers ">", each with the blanks before
// it; `markers`, if given, is set to how many were taken.
std::string_view without_markdown_quote_markers(std::string_view line, std::size_t most = std::string_view::npos,
                                                std::size_t* markers = nullptr);

// Fenced code over the lines of a text, fed in order, quotes included: a
// fence after ">" markers opens a block of that quote, whose lines carry as
// many markers (what follows them is code), and a line with fewer (the end of
// the quote) closes it.
class MarkdownFencedCode {
 public:
  // Whether `line`, the text's next line, is a fence or lies inside fenced code.
  bool holds(std::string_view line);

 private:
  std::optional<MarkdownFence> open_;
  std::size_t depth_ = 0;  // the quote markers of the open block's fence
};

}  // namespace ostrel::infra
