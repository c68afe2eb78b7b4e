#pragma once
// The project's regular expressions: PCRE2 with UTF and UCP, so \b, \w, \s and
// case-insensitive matching follow Unicode. Compile a fixed pattern once per
// process (a function-local `static const Regex`); matching is thread-safe.
// Subjects that are not valid UTF-8 are matched without failing.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

// One match in a subject. Group 0 is the whole match; offsets are byte offsets
// into the subject, which must outlive the match.
struct RegexMatch {
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool matched = false;  // false for a group that took no part in the match
  };
  std::string_view subject;
  std::vector<Span> spans;

  std::size_t begin() const { return spans[0].begin; }
  std::size_t end() const { return spans[0].end; }
  bool has_group(std::size_t index) const { return index < spans.size() && spans[index].matched; }
  // The text of a group; empty when it took no part or does not exist.
  std::string_view group(std::size_t index) const;
  // `replacement` with its group references filled in (see Regex::replace_all).
  std::string expand(std::string_view replacement) const;
};

class Regex {
  struct Code;

 public:
  // The error names the problem and its offset in the pattern.
  static std::expected<Regex, std::string> compile(std::string_view pattern);
  // For patterns written in the source: an invalid one is a programming error
  // and ends the process with a message.
  static Regex fixed(std::string_view pattern);
  // The same, naming the pattern (`name`) in the message of that failure.
  static Regex fixed(std::string_view pattern, std::string_view name);

  // Number of capture groups, the whole match not counted.
  std::size_t group_count() const;
  // The number of the group named `name` ("(?P<name>...)" or "(?<name>...)");
  // none when the pattern has no such group.
  std::optional<std::size_t> group_index(std::string_view name) const;

  bool search(std::string_view text) const;
  // The leftmost match starting at or after byte `start`.
  std::optional<RegexMatch> find(std::string_view text, std::size_t start = 0) const;
  // All non-overlapping matches, left to right.
  std::vector<RegexMatch> find_all(std::string_view text) const;
  // Replaces every non-overlapping match, left to right. In `replacement`,
  // "$N" and "${N}" stand for group N (empty when it took no part), "$$" for
  // "$"; any other "$" is taken literally.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

  // The engine can give up on a pathological subject (a resource limit). The
  // forms above then act as if nothing more matched; where that is not good
  // enough (redaction, say), these report it as an error instead.
  std::expected<std::optional<RegexMatch>, std::string> try_find(std::string_view text, std::size_t start = 0) const;
  std::expected<std::string, std::string> try_replace_all(std::string_view text, std::string_view replacement) const;

  // Tests many subjects one after another without allocating for each (a file
  // searched line by line). One searcher per thread; it keeps its regex alive.
  class Searcher {
   public:
    explicit Searcher(const Regex& regex);
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;
    // Whether `text` holds a match; an engine failure counts as none.
    bool search(std::string_view text);
    // Where the leftmost match starting at or after byte `start` begins, if any.
    std::expected<std::optional<std::size_t>, std::string> find_start(std::string_view text, std::size_t start);

   private:
    std::shared_ptr<const Code> code_;
    void* match_data_;
  };

 private:
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace ostrel::infra
