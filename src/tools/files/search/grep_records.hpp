#pragma once
// The records of a grep result, built so that a search over files with very
// long lines (minified bundles, logs on one line) stays small: every line a
// record shows is cut to grep_line_shown_bytes, and the records together take
// at most files_read_window_bytes, the window a read returns.
//
// A record is {"file", "line", "content", "before", "after"}, each context
// line {"line", "content"}. A line longer than the bound shows at most that
// many bytes of it, cut between characters: a matching line from a little
// before its first match, a context line from its start. Its object then also
// carries "content_cut": true and "line_bytes" (the whole line's length), and
// "content_start_byte" where the part shown does not start the line; a read
// of the file (cat) gives the whole line.
//
// The first record is always kept; when its context lines do not all fit, it
// keeps those nearest the match and says "context_cut": true. Once a later
// record does not fit, no more are gathered: the result's counts stay exact
// and its next request offers the rest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {

inline constexpr std::size_t grep_line_shown_bytes = 4 << 10;

// A matching line as the search found it.
struct GrepMatchLine {
  std::string_view text;                   // the whole text searched, which `line` lies in
  std::string_view line;                   // up to its line feed
  std::uint64_t number = 0;                // 1-based
  std::optional<std::size_t> match_start;  // where in `line` its first match begins, when known
};

class GrepRecords {
 public:
  // Adds the record of `match` in `file`, with up to `before` and `after`
  // context lines from its text. False, and nothing added, when it does not
  // fit in what is left; from then on full().
  bool add(const std::string& file, const GrepMatchLine& match, std::uint64_t before, std::uint64_t after);

  bool full() const { return full_; }
  std::size_t size() const { return records_.size(); }
  infra::Json take() { return std::move(records_); }

 private:
  infra::Json records_ = infra::Json::array();
  std::uint64_t room_ = files_read_window_bytes;
  bool full_ = false;
};

}  // namespace ostrel::tools
