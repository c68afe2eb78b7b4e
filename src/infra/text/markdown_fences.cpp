/*
 * Recognises fenced code one line at a time. A shared helper measures the run of fence characters,
 * and the opening and closing tests add their own conditions on what follows it. The tracker class
 * remembers the open fence and its quote depth between calls, so it needs each line of a text
 * once, in order, and a fresh object for each text.
 */
#include "infra/text/markdown_fences.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

// The run of `line` (after its indent) of one fence character, if any.
std::optional<MarkdownFence> fence_run(std::string_view line, std::string_view* rest) {
  const std::string_view content = trim_whitespace_start(line);
  if (content.empty() || (content.front() != '`' && content.front() != '~')) return std::nullopt;
  // A line made up of the fence character alone yields npos, which min turns into the full length.
  const std::size_t run = std::min(content.find_first_not_of(content.front()), content.size());
  if (run < 3) return std::nullopt;
  *rest = content.substr(run);
  return MarkdownFence{content.front(), run};
}

}  // namespace

std::optional<MarkdownFence> markdown_opening_fence(std::string_view line) {
  std::string_view info;
  std::optional<MarkdownFence> fence = fence_run(line, &info);
  // "```a```" on one line is a code span, not a fence; "~" has no such rule.
  if (fence && fence->mark == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return fence;
}

bool closes_markdown_fence(const MarkdownFence& fence, std::string_view line) {
  std::string_view rest;
  std::optional<MarkdownFence> run = fence_run(line, &rest);
  return run && run->mark == fence.mark && run->length >= fence.length && trim_whitespace(rest).empty();
}

std::string_view without_markdown_quote_markers(std::string_view line, std::size_t most, std::size_t* markers) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (count < most) {
    std::size_t at = pos;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size() || line[at] != '>') break;
    // `pos` advances only past a ">", so blanks before anything else stay in the result.
    pos = at + 1;
    ++count;
  }
  if (markers) *markers = count;
  return line.substr(pos);
}

bool MarkdownFencedCode::holds(std::string_view line) {
  if (open_) {
    std::size_t markers = 0;
    const std::string_view content = without_markdown_quote_markers(line, depth_, &markers);
    // No more than depth_ markers are removed, so in an unquoted block "> ```" is content and does
    // not close it.
    if (markers == depth_) {
      if (closes_markdown_fence(*open_, content)) open_.reset();
      return true;
    }
    open_.reset();  // the quote it opened in has ended; the line is read afresh
  }
  open_ = markdown_opening_fence(without_markdown_quote_markers(line, std::string_view::npos, &depth_));
  return open_.has_value();
}

}  // namespace ostrel::infra
