#include "tools/local_action_review/script_inspection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <system_error>
#include <vector>

#include "infra/files/confined_folders.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "tools/local_action_review/script_line_scanner.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

constexpr std::size_t excerpt_chars = 2400;
constexpr std::size_t excerpt_fallback_lines = 25;
constexpr std::string_view redacted_secret = "[REDACTED_SECRET]";

const infra::Regex& secret_assignment_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)\b(token|secret|password|api[_-]?key)\b(\s*[:=]\s*)(["'][^"']+["']|[^\s,)}\]]+))");
  return re;
}

// The look-behind changes no match: a match of the token form always takes a
// whole run of its characters, so one can only start where a run starts. It
// keeps a long run without dots from being tried again at every character.
const infra::Regex& secret_literal_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(sk-[a-z0-9_-]{8,}|(?<![a-z0-9_-])[a-z0-9_-]{24,}\.[a-z0-9_-]{8,}\.[a-z0-9_-]{8,}))");
  return re;
}

bool is_ascii(std::string_view text) {
  std::size_t at = 0;
  for (std::uint64_t word = 0; text.size() - at >= 8; at += 8) {
    std::memcpy(&word, text.data() + at, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; at < text.size(); ++at)
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  return true;
}

bool text_holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool holds_folded_at(std::string_view text, std::size_t at, std::string_view lower_word) {
  if (text.size() - at < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i)
    if (folded(text[at + i]) != lower_word[i]) return false;
  return true;
}

// Whether a pattern could match, in one pass without copying: in ASCII text
// the assignment needs one of its key words (case aside); outside ASCII,
// case folding reaches further, so the pattern is tried.
bool may_hold_secret_assignment(std::string_view text, bool ascii) {
  if (!ascii) return true;
  for (std::size_t at = 0; at < text.size(); ++at) {
    switch (folded(text[at])) {
      case 't':
        if (holds_folded_at(text, at, "token")) return true;
        break;
      case 's':
        if (holds_folded_at(text, at, "secret")) return true;
        break;
      case 'p':
        if (holds_folded_at(text, at, "password")) return true;
        break;
      case 'a':
        if (holds_folded_at(text, at, "api")) return true;
        break;
      default: break;
    }
  }
  return false;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A literal needs "sk-" (case aside), or a run of at least 24 token
// characters followed by a dot.
bool may_hold_secret_literal(std::string_view text, bool ascii) {
  if (!ascii) return true;
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && run >= 24) return true;
    if (c == '-' && at >= 2 && folded(text[at - 2]) == 's' && folded(text[at - 1]) == 'k') return true;
    run = is_token_char(c) ? run + 1 : 0;
  }
  return false;
}

// The redacted text, or none when the engine could not finish; the caller
// then hides the whole text rather than leave a secret standing.
std::optional<std::string> try_redact(std::string_view text) {
  std::string out(text);
  // The replacements are ASCII, so they leave an ASCII text ASCII.
  const bool ascii = is_ascii(out);
  if (may_hold_secret_assignment(out, ascii)) {
    auto replaced = secret_assignment_re().try_replace_all(out, "$1$2[REDACTED_SECRET]");
    if (!replaced) return std::nullopt;
    out = std::move(*replaced);
  }
  if (may_hold_secret_literal(out, ascii)) {
    auto replaced = secret_literal_re().try_replace_all(out, redacted_secret);
    if (!replaced) return std::nullopt;
    out = std::move(*replaced);
  }
  return out;
}

// Whether a redaction of the joined excerpt may run from the end of `line`
// into the next excerpt line, which starts with its number. Only a value
// after a key word's ":" or "=" can: when the sign ends the line (white
// space may then reach the number), or when the value opens with the line's
// last quote (the quoted value then ends in a later line). Bytes outside
// ASCII count as possible white space, so the test errs towards "may".
bool redaction_may_cross_end_of(std::string_view line) {
  auto ends_with_sign = [](std::string_view text) {
    while (!text.empty()) {
      const auto last = static_cast<unsigned char>(text.back());
      if (last < 0x80 && !infra::is_unicode_whitespace(last)) break;
      text.remove_suffix(1);
    }
    return text.ends_with(':') || text.ends_with('=');
  };
  if (ends_with_sign(line)) return true;
  const auto quote = line.find_last_of("\"'");
  return quote != std::string_view::npos && ends_with_sign(line.substr(0, quote));
}

std::optional<ScriptLanguage> language_for_path(const fs::path& path) {
  std::string_view text = path.native();
  while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
  const std::string_view name = text.substr(text.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  const auto extension = infra::ascii_lowercase(name.substr(dot + 1));
  if (extension == "py") return ScriptLanguage::python;
  if (infra::is_one_of(extension, {"js", "ts", "mjs", "cjs", "jsx", "tsx"})) return ScriptLanguage::javascript;
  if (infra::is_one_of(extension, {"sh", "bash", "zsh"})) return ScriptLanguage::shell;
  if (infra::is_one_of(extension, {"rb", "pl"})) return ScriptLanguage::generic;
  return std::nullopt;
}

std::string system_error_text(int error) { return infra::file_error_text(error); }

// The file's first `limit` bytes or fewer. Opened without blocking, so a
// named pipe reads as what it holds now instead of waiting for a writer.
std::expected<std::string, std::string> read_head(const fs::path& path, std::size_t limit) {
  auto opened = infra::open_for_reading(path, O_RDONLY | O_NONBLOCK);
  if (!opened) return std::unexpected(system_error_text(opened.error()));
  const int fd = opened->release();
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(system_error_text(error));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

// The lines the Python scanner reads: comments and docstring blocks are left out.
std::vector<bool> python_fed_lines(const std::vector<std::string_view>& lines) {
  std::vector<bool> fed(lines.size(), false);
  std::optional<std::string_view> open_block;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = lines[i];
    if (line.empty() || line.starts_with('#')) continue;
    if (open_block) {
      if (text_holds(line, *open_block)) open_block.reset();
      continue;
    }
    if (line.starts_with(R"(""")") || line.starts_with("'''")) {
      const auto delimiter = line.substr(0, 3);
      if (!text_holds(line.substr(3), delimiter)) open_block = delimiter;
      continue;
    }
    fed[i] = true;
  }
  return fed;
}

bool selected_for_excerpt(ScriptLanguage language, std::string_view line) {
  switch (language) {
    case ScriptLanguage::python:
      return line.starts_with("import ") || line.starts_with("from ") || text_holds(line, "argparse") ||
             text_holds(line, "add_argument(");
    case ScriptLanguage::javascript:
      return line.starts_with("import ") || (line.starts_with("const ") && text_holds(line, "require("));
    case ScriptLanguage::shell: return line.starts_with("#!");
    case ScriptLanguage::generic:
      return line.starts_with("#!") || line.starts_with("import ") || line.starts_with("require ") ||
             line.starts_with("use ");
  }
  return false;
}

std::string excerpt_line(const std::vector<std::string_view>& lines, std::size_t i) {
  return std::to_string(i + 1) + ": " + std::string(lines[i]);
}

// The picked lines joined by line feeds, redacted and cut. Only the cut part
// is redacted: the text is redacted in chunks that end where no redaction can
// run on, which gives the chunks of the whole text's redaction, until the
// chunks hold more than the cut keeps.
std::string review_excerpt(ScriptLanguage language, const std::vector<std::string_view>& lines,
                           const std::vector<ScriptRiskMarker>& markers) {
  std::vector<bool> marked(lines.size() + 1, false);
  for (const auto& marker : markers)
    if (marker.line <= lines.size()) marked[marker.line] = true;
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (marked[i + 1] || selected_for_excerpt(language, lines[i])) picked.push_back(i);
  }
  if (picked.empty()) {
    for (std::size_t i = 0; i < lines.size() && picked.size() < excerpt_fallback_lines; ++i)
      if (!lines[i].empty()) picked.push_back(i);
  }

  std::string out;
  std::size_t out_chars = 0;
  std::string chunk;
  for (std::size_t k = 0; k < picked.size() && out_chars <= excerpt_chars; ++k) {
    const std::string line = excerpt_line(lines, picked[k]);
    if (!chunk.empty()) chunk += '\n';
    chunk += line;
    if (k + 1 < picked.size() && redaction_may_cross_end_of(line)) continue;
    auto redacted = try_redact(chunk);
    if (!redacted) {
      // The engine gave up on a chunk: the whole text is redacted at once,
      // and hidden whole when that fails too.
      std::vector<std::string> all;
      for (std::size_t i : picked) all.push_back(excerpt_line(lines, i));
      return infra::truncate_chars(redact_marker_evidence(infra::join_texts(all, "\n")), excerpt_chars);
    }
    if (!out.empty()) {
      out += '\n';
      ++out_chars;
    }
    out += *redacted;
    out_chars += infra::utf8_char_count(*redacted);
    chunk.clear();
  }
  return infra::truncate_chars(out, excerpt_chars);
}

Json sorted_list(std::set<std::string>& texts) {
  Json list = Json::array();
  auto& items = list.get_ref<Json::array_t&>();
  items.reserve(texts.size());
  while (!texts.empty()) items.emplace_back(std::move(texts.extract(texts.begin()).value()));
  return list;
}

// An object built member by member in key order: each insertion lands at the end.
class SortedObject {
 public:
  SortedObject& add(std::string_view key, Json value) {
    members_.emplace_hint(members_.end(), key, std::move(value));
    return *this;
  }
  Json take() { return Json(std::move(members_)); }

 private:
  Json::object_t members_;
};

// The report takes the scan state's texts; the state is not used after it.
Json report(ScriptLanguage language, std::size_t bytes_scanned, bool truncated, ScriptScanState& state,
            std::string excerpt) {
  Json markers = Json::array();
  auto& marker_items = markers.get_ref<Json::array_t&>();
  marker_items.reserve(state.risk_markers.size());
  std::array<bool, script_risk_category_count> raised{};
  for (auto& marker : state.risk_markers) {
    raised[static_cast<std::size_t>(marker.category)] = true;
    marker_items.push_back(SortedObject()
                               .add("category", script_risk_category_text(marker.category))
                               .add("evidence", std::move(marker.evidence))
                               .add("line", marker.line)
                               .take());
  }
  Json facts = Json::array();
  auto& fact_items = facts.get_ref<Json::array_t&>();
  fact_items.reserve(state.risk_facts.size());
  for (auto& fact : state.risk_facts) {
    fact_items.push_back(SortedObject()
                             .add("category", script_risk_category_text(fact.category))
                             .add("evidence", std::move(fact.evidence))
                             .add("execution_context", std::move(fact.execution_context))
                             .add("kind", std::move(fact.kind))
                             .add("line", fact.line)
                             .add("risk_level", std::move(fact.risk_level))
                             .take());
  }
  Json out{{"language", script_language_text(language)},
           {"analysis_status", truncated ? "truncated" : "complete"},
           {"bytes_scanned", bytes_scanned},
           {"truncated", truncated},
           {"imports", sorted_list(state.imports)},
           {"file_reads", sorted_list(state.file_reads)},
           {"file_writes", sorted_list(state.file_writes)},
           {"urls", sorted_list(state.urls)},
           {"risk_markers", std::move(markers)},
           {"risk_facts", std::move(facts)},
           {"review_excerpt_redacted", std::move(excerpt)}};
  for (std::size_t i = 0; i < script_risk_category_count; ++i) {
    const auto category = static_cast<ScriptRiskCategory>(i);
    const auto flag = category == ScriptRiskCategory::credential_access ? std::string_view("env_access")
                                                                        : script_risk_category_text(category);
    out[std::string(flag)] = raised[i];
  }
  return out;
}

}  // namespace

std::optional<std::expected<infra::Json, std::string>> inspect_script_for_review(const fs::path& path) {
  const auto language = language_for_path(path);
  if (!language) return std::nullopt;
  auto head = read_head(path, script_review_scan_limit + 1);
  if (!head) return std::unexpected(std::move(head.error()));
  const bool truncated = head->size() > script_review_scan_limit;
  if (truncated) head->resize(script_review_scan_limit);
  const std::size_t bytes_scanned = head->size();
  const std::string text = infra::utf8_decode_lossy(*head);

  std::vector<std::string_view> lines = infra::split_lines_without_cr(text);
  for (auto& line : lines) line = infra::trim_whitespace(line);

  ScriptScanState state;
  const auto fed = *language == ScriptLanguage::python ? python_fed_lines(lines) : std::vector<bool>(lines.size(), true);
  // Lowering keeps every byte in place, so a line's lower copy is the same
  // span of the lowered text.
  const std::string lower_text = infra::ascii_lowercase(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!fed[i]) continue;
    const std::size_t at = static_cast<std::size_t>(lines[i].data() - text.data());
    inspect_line(*language, i + 1, lines[i], std::string_view(lower_text).substr(at, lines[i].size()), state);
  }

  auto excerpt = review_excerpt(*language, lines, state.risk_markers);
  return report(*language, bytes_scanned, truncated, state, std::move(excerpt));
}

std::string redact_marker_evidence(std::string_view text) {
  auto redacted = try_redact(text);
  return redacted ? std::move(*redacted) : std::string(redacted_secret);
}

}  // namespace ostrel::tools
