// Wraps PCRE2 so that patterns are compiled once and then searched or replaced over string views
// with byte offsets. A compiled pattern lives in one block shared by copies of a regex and its
// searchers, while the scratch memory of a match belongs to the call or searcher that made it.
// Finding and replacing both go through match_at, which turns the engine's offsets into spans, and
// next_start, which picks where the following search begins. Engine failures travel as error
// strings through the try_ forms and find_start; the plain forms turn them into "no match".
#define PCRE2_CODE_UNIT_WIDTH 8
#include "infra/text/regex.hpp"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {

// Owns the compiled pattern, which is freed when the last regex or searcher holding the shared
// pointer goes away.
struct Regex::Code {
  pcre2_code* code = nullptr;
  std::size_t group_count = 0;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Scratch memory for matching, with room for the whole match and each capture group of `code`. The
// allocation can fail and leave `data` null, which match_at checks before use.
struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

using MatchResult = std::expected<std::optional<RegexMatch>, std::string>;

std::string engine_error(int rc) {
  PCRE2_UCHAR message[256];
  pcre2_get_error_message(rc, message, sizeof message);
  return fmt::format("Regular expression matching failed: {}", reinterpret_cast<const char*>(message));
}

// Runs one match from `start`; an empty optional when there is none.
MatchResult match_at(const pcre2_code* code, std::size_t group_count, MatchData& md, std::string_view text,
                     std::size_t start) {
  // Loops over matches rely on this: next_start answers size + 1 once the text is used up, and
  // that ends them here without an error.
  if (start > text.size()) return std::nullopt;
  if (!md.data) return std::unexpected(std::string("Regular expression matching failed: out of memory"));
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md.data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return std::unexpected(engine_error(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
  RegexMatch match;
  match.subject = text;
  // Sized for every group, so spans[0] exists in any match and begin() and end() may read it
  // unchecked.
  match.spans.resize(group_count + 1);
  for (std::size_t i = 0; i <= group_count; ++i) {
    PCRE2_SIZE b = ovector[2 * i];
    PCRE2_SIZE e = ovector[2 * i + 1];
    // rc is one more than the highest group that was set. For (a)|(b) on "a" it is 2, so group 2
    // keeps its default span with `matched` false; a skipped group below rc is marked PCRE2_UNSET
    // instead.
    if (b == PCRE2_UNSET || static_cast<int>(i) >= rc) continue;
    match.spans[i] = {b, e, true};
  }
  return match;
}

// Drops the error text, so an engine failure looks the same as no match to find and find_all.
std::optional<RegexMatch> found_or_none(MatchResult result) {
  if (!result) return std::nullopt;
  return std::move(*result);
}

// Where the search goes on after `match`: past it, or one character further
// when it was empty so the loop always advances.
std::size_t next_start(std::string_view text, const RegexMatch& match) {
  if (match.end() > match.begin()) return match.end();
  // An empty match at the very end must move past size, or the same match would be found again
  // forever. With a* on "ba" the matches are [0,0), [1,2) and [2,2), and the next start is 3.
  if (match.end() >= text.size()) return text.size() + 1;
  return match.end() + utf8_char_length(text, match.end());
}

// Copies the replacement byte by byte and fills in group references. Digits are read greedily:
// "$12" means group 12 and adds nothing when there is no such group, while "${1}2" gives group 1
// followed by "2".
void append_replacement(std::string& out, std::string_view replacement, const RegexMatch& match) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c != '$' || i + 1 >= replacement.size()) {
      out.push_back(c);
      continue;
    }
    char next = replacement[i + 1];
    if (next == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    std::size_t digits_begin = i + 1;
    bool braced = next == '{';
    if (braced) ++digits_begin;
    std::size_t digits_end = digits_begin;
    while (digits_end < replacement.size() && replacement[digits_end] >= '0' && replacement[digits_end] <= '9') {
      ++digits_end;
    }
    // One to five digits are accepted, which keeps the index far from overflow. Anything else,
    // such as "$x", "${1" or "$123456", puts out the "$" and lets the loop copy the rest as plain
    // text.
    bool valid = digits_end > digits_begin && digits_end - digits_begin < 6 &&
                 (!braced || (digits_end < replacement.size() && replacement[digits_end] == '}'));
    if (!valid) {
      out.push_back(c);
      continue;
    }
    std::size_t index = 0;
    for (std::size_t k = digits_begin; k < digits_end; ++k) index = index * 10 + static_cast<std::size_t>(replacement[k] - '0');
    out.append(match.group(index));
    // Leaves i on the last byte of the reference, the brace or the final digit, because the loop
    // then steps over it.
    i = braced ? digits_end : digits_end - 1;
  }
}

}  // namespace

std::string_view RegexMatch::group(std::size_t index) const {
  // A group that matched empty text also gives an empty view; has_group tells the two cases apart.
  if (!has_group(index)) return {};
  return subject.substr(spans[index].begin, spans[index].end - spans[index].begin);
}

std::string RegexMatch::expand(std::string_view replacement) const {
  std::string out;
  append_replacement(out, replacement, *this);
  return out;
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // Without PCRE2_MATCH_INVALID_UTF, a malformed subject would make pcre2_match return an error
  // under PCRE2_UTF.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error_code,
                                   &error_offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return std::unexpected(fmt::format("Invalid regular expression at offset {}: {}", error_offset,
                                       reinterpret_cast<const char*>(message)));
  }
  // The JIT is an optimisation only; the interpreter runs when it is unavailable.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto holder = std::make_shared<Code>();
  holder->code = code;
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  holder->group_count = captures;
  return Regex(std::move(holder));
}

Regex Regex::fixed(std::string_view pattern) { return fixed(pattern, "fixed regular expression"); }

Regex Regex::fixed(std::string_view pattern, std::string_view name) {
  auto compiled = compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "%.*s does not compile: %s\n", static_cast<int>(name.size()), name.data(),
                 compiled.error().c_str());
    std::abort();
  }
  return std::move(*compiled);
}

// One offset pair is enough here, since only the start of the whole match is ever read.
Regex::Searcher::Searcher(const Regex& regex)
    : code_(regex.code_), match_data_(pcre2_match_data_create(1, nullptr)) {}

Regex::Searcher::~Searcher() { pcre2_match_data_free(static_cast<pcre2_match_data*>(match_data_)); }

bool Regex::Searcher::search(std::string_view text) {
  if (!match_data_) return false;
  // With room for a single pair, a match of a pattern that sets capture groups returns 0, so 0
  // counts as a match too.
  return pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                     static_cast<pcre2_match_data*>(match_data_), nullptr) >= 0;
}

std::expected<std::optional<std::size_t>, std::string> Regex::Searcher::find_start(std::string_view text,
                                                                                  std::size_t start) {
  if (start > text.size()) return std::nullopt;
  if (!match_data_) return std::unexpected(std::string("Regular expression matching failed: out of memory"));
  auto* data = static_cast<pcre2_match_data*>(match_data_);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return std::unexpected(engine_error(rc));
  return pcre2_get_ovector_pointer(data)[0];
}

std::size_t Regex::group_count() const { return code_->group_count; }

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  // The engine wants a null-terminated name, which a string view does not promise.
  std::string terminated(name);
  int number = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
  if (number <= 0) return std::nullopt;
  return static_cast<std::size_t>(number);
}

bool Regex::search(std::string_view text) const { return find(text).has_value(); }

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t start) const {
  return found_or_none(try_find(text, start));
}

MatchResult Regex::try_find(std::string_view text, std::size_t start) const {
  MatchData md(code_->code);
  return match_at(code_->code, code_->group_count, md, text, start);
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> matches;
  // One block serves every round, because match_at copies the offsets out before the next search
  // overwrites them.
  MatchData md(code_->code);
  std::size_t start = 0;
  while (auto match = found_or_none(match_at(code_->code, code_->group_count, md, text, start))) {
    // Must come before the move below, which takes the spans that next_start reads.
    start = next_start(text, *match);
    matches.push_back(std::move(*match));
  }
  return matches;
}

namespace {

// Replaces matches until there are no more; stops at an engine failure with
// `out` holding the text up to the failing search and `copied` where it began.
std::expected<void, std::string> replace_matches(const pcre2_code* code, std::size_t group_count,
                                                 std::string_view text, std::string_view replacement,
                                                 std::string& out, std::size_t& copied) {
  MatchData md(code);
  std::size_t start = 0;
  while (true) {
    auto match = match_at(code, group_count, md, text, start);
    if (!match) return std::unexpected(match.error());
    if (!*match) return {};
    const RegexMatch& m = **match;
    out.append(text.substr(copied, m.begin() - copied));
    append_replacement(out, replacement, m);
    copied = m.end();
    // After an empty match, start runs one character ahead of `copied`, and the skipped character
    // is written by the next append. Replacing x* with "-" in "ab" therefore gives "-a-b-".
    start = next_start(text, m);
  }
}

}  // namespace

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  std::size_t copied = 0;
  // The result is ignored on purpose of the contract: after an engine failure the replacements
  // made so far stay and the rest is appended unchanged.
  replace_matches(code_->code, code_->group_count, text, replacement, out, copied);
  out.append(text.substr(copied));
  return out;
}

std::expected<std::string, std::string> Regex::try_replace_all(std::string_view text,
                                                               std::string_view replacement) const {
  std::string out;
  std::size_t copied = 0;
  // Here a failure discards the partly replaced text, so the caller gets either the full result or
  // the error.
  if (auto done = replace_matches(code_->code, code_->group_count, text, replacement, out, copied); !done) {
    return std::unexpected(done.error());
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace ostrel::infra
