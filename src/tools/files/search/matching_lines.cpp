#include "tools/files/search/matching_lines.hpp"

#include <cstring>

#include "tools/files/search/line_bound_pattern.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::tools {
namespace {

std::uint64_t count_line_feeds(const char* data, std::size_t size) {
  std::uint64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Per-byte tallies (a compare gives -1 for a feed, subtracted to add one),
  // folded into the total before a byte could overflow.
  const __m128i feed = _mm_set1_epi8('\n');
  while (i + 16 <= size) {
    __m128i tally = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= size; ++round, i += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      tally = _mm_sub_epi8(tally, _mm_cmpeq_epi8(chunk, feed));
    }
    __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < size; ++i) count += data[i] == '\n';
  return count;
}

// Every line from `pos` (a line start numbered `number`) matched on its own.
void scan_each_line(std::string_view text, std::size_t pos, std::uint64_t number, infra::Regex::Searcher& searcher,
                    const std::function<bool(const MatchingLine&)>& visit) {
  while (pos < text.size()) {
    const void* feed = std::memchr(text.data() + pos, '\n', text.size() - pos);
    std::size_t end = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) : text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = feed ? end + 1 : text.size();
    if (searcher.search(line) && !visit({number, line})) return;
    ++number;
  }
}

}  // namespace

std::expected<LinePattern, std::string> compile_line_pattern(std::string_view pattern) {
  auto line_regex = infra::Regex::compile(pattern);
  if (!line_regex) return std::unexpected(line_regex.error());
  LinePattern compiled{.line_regex = std::move(*line_regex), .literal = LiteralFinder(required_literal(pattern))};
  if (compiled.literal.empty() && stays_within_lines(pattern)) {
    std::string multiline = "(?m)";
    multiline += pattern;
    if (auto buffer_regex = infra::Regex::compile(multiline)) compiled.buffer_regex = std::move(*buffer_regex);
  }
  return compiled;
}

LineSearchers::LineSearchers(const LinePattern& pattern) : pattern(pattern), line(pattern.line_regex) {
  if (pattern.buffer_regex) buffer.emplace(*pattern.buffer_regex);
}

void for_each_matching_line(std::string_view text, LineSearchers& searchers,
                            const std::function<bool(const MatchingLine&)>& visit) {
  const LiteralFinder& literal = searchers.pattern.literal;
  if (literal.empty() && !searchers.buffer) {
    scan_each_line(text, 0, 1, searchers.line, visit);
    return;
  }
  // `pos` is always the start of a line not yet looked at; `number` is its number.
  std::size_t pos = 0;
  std::uint64_t number = 1;
  const char* base = text.data();
  while (pos < text.size()) {
    std::size_t hit = std::string_view::npos;
    if (!literal.empty()) {
      hit = literal.find(text, pos);
    } else {
      auto found = searchers.buffer->find_start(text, pos);
      if (!found) {
        // The engine gave up on the whole text: go on line by line from here.
        scan_each_line(text, pos, number, searchers.line, visit);
        return;
      }
      if (*found) hit = **found;
    }
    if (hit == std::string_view::npos) return;
    const void* feed_before = hit > pos ? ::memrchr(base + pos, '\n', hit - pos) : nullptr;
    std::size_t begin = feed_before ? static_cast<std::size_t>(static_cast<const char*>(feed_before) - base) + 1 : pos;
    if (begin >= text.size()) return;  // an empty match after the last line feed is on no line
    number += count_line_feeds(base + pos, begin - pos);
    const void* feed_after = std::memchr(base + hit, '\n', text.size() - hit);
    std::size_t end = feed_after ? static_cast<std::size_t>(static_cast<const char*>(feed_after) - base) : text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (searchers.line.search(line) && !visit({number, line})) return;
    if (!feed_after) return;
    pos = end + 1;
    ++number;
  }
}

}  // namespace ostrel::tools
