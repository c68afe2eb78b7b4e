#include "infra/log/log_redaction.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "infra/log/log.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::infra {
namespace {

constexpr std::size_t kJsonStringMaxChars = 256;

// One step of the chain: the leftmost match of any of its patterns is
// replaced, left to right; on a tie the earlier pattern wins. One pattern
// usually; the credential step is split in two so that it runs in linear time
// (see below) while matching exactly what the single alternation would.
struct Redaction {
  std::vector<Regex> patterns;
  std::string_view replacement;
  // A step that takes out a credential's value (redact_secrets applies only these).
  bool secret = false;
};

// A value already written "[redacted]" (by the remembered credentials or an
// earlier pass) is taken whole, so it is replaced by itself: a text redacted
// twice reads as one redacted once, never "[redacted]]".
#define OSTREL_REDACTED_VALUE R"re(\[redacted\]|)re"
// The credential step's value and separator parts, shared by its two halves.
#define OSTREL_SECRET_VALUE_TAIL \
  R"re(\b["']?\s*[:=]\s*)(?:)re" OSTREL_REDACTED_VALUE R"re("[^"]*"|'[^']*'|[^\s,;}\]\)\\]+))re"

// Applied in this order, each on the output of the one before. Never destroyed,
// so a thread still logging at exit finds them intact.
const std::vector<Redaction>& redactions() {
  static const auto* chain = new std::vector<Redaction>{
      {{Regex::fixed(R"re((?i)\b(authorization\b["']?\s*[:=]\s*)(?:)re" OSTREL_REDACTED_VALUE
                     R"re("[^"]*"|'[^']*'|(?:bearer|basic|digest|token)\s+(?:)re" OSTREL_REDACTED_VALUE
                     R"re([^\s,;}\]\)\\]+)|[^\s,;}\]\)\\]+))re")},
       "$1[redacted]", true},
      {{Regex::fixed(R"re((?i)\b((?:set-cookie|cookie)\b["']?\s*[:=]\s*)(?:"[^"]*"|'[^']*'|[^\\\r\n]+))re")},
       "$1[redacted]", true},
      // Named credentials, then any "word-...-token". The second half would
      // rescan a long run of "a-b-c-..." from every "-" in it (quadratic, and
      // the engine can give up half-way): the run is taken possessively and
      // (*SKIP) resumes the search at its end. Both are exact: a run splits into
      // "word-" pieces one way only, a shorter run ends where "token" is
      // followed by "-" or "_" and so cannot match, and every start inside the
      // run reaches the same end and fails the same way.
      {{Regex::fixed(R"re((?i)\b((?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|bearer[_-]?token|auth[_-]?token|session[_-]?token|csrf[_-]?token|xsrf[_-]?token))re" OSTREL_SECRET_VALUE_TAIL),
        Regex::fixed(R"re((?i)\b((?:[a-z0-9]++[_-])*+(*SKIP)token)re" OSTREL_SECRET_VALUE_TAIL)},
       "$1[redacted]", true},
      {{Regex::fixed(R"re((?i)\b(bearer)\s+[A-Za-z0-9._~+/=-]+)re")}, "$1 [redacted]", true},
      {{Regex::fixed(R"re((?i)\b(api[_-]?key|authorization|set-cookie|cookie|token)\b)re")}, "[redacted]"},
      {{Regex::fixed(R"re(https?://[^\s"'<>]+)re")}, "<url>"},
      {{Regex::fixed(R"re((/Users/[^\s"'<>]+|/Applications/[^\s"'<>]+|/home/[^\s"'<>]+|~/[^\s"'<>]+|[A-Za-z]:\\[^\s"'<>]+))re")},
       "<path>"},
      // Key-shaped tokens wherever they stand, labelled or not ("401 for key
      // sk-..."): the prefixes of common API keys and access tokens followed by
      // a long run of key characters, and JSON Web Tokens. Words and ids
      // without such a prefix stay readable. Every run is possessive and each
      // branch starts with a literal, so the scan stays linear.
      {{Regex::fixed(R"re(\b(?:sk-[A-Za-z0-9_-]{20,}+|[spr]k_(?:live|test)_[A-Za-z0-9]{16,}+)re"
                     R"re(|gh[pousr]_[A-Za-z0-9]{30,}+|github_pat_[A-Za-z0-9_]{30,}+|glpat-[A-Za-z0-9_-]{20,}+)re"
                     R"re(|xox[abposr]-[A-Za-z0-9-]{10,}+|AKIA[0-9A-Z]{16}+|AIza[0-9A-Za-z_-]{35}+|hf_[A-Za-z0-9]{30,}+)re"
                     R"re(|eyJ[A-Za-z0-9_-]{8,}+\.eyJ[A-Za-z0-9_-]{8,}+\.[A-Za-z0-9_-]*+))re")},
       "[redacted]", true},
  };
  return *chain;
}

#undef OSTREL_SECRET_VALUE_TAIL
#undef OSTREL_REDACTED_VALUE

std::expected<std::string, std::string> apply_redaction(const Redaction& step, std::string_view text) {
  if (step.patterns.size() == 1) return step.patterns[0].try_replace_all(text, step.replacement);
  // The next match of each pattern at or after `pos`; kept while it lies ahead.
  std::vector<std::optional<RegexMatch>> next(step.patterns.size());
  auto refresh = [&](std::size_t i, std::size_t pos) -> std::expected<void, std::string> {
    auto found = step.patterns[i].try_find(text, pos);
    if (!found) return std::unexpected(found.error());
    next[i] = std::move(*found);
    return {};
  };
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (auto ok = refresh(i, 0); !ok) return std::unexpected(ok.error());
  }
  std::string out;
  std::size_t copied = 0;
  while (true) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (next[i] && (!chosen || next[i]->begin() < next[*chosen]->begin())) chosen = i;
    }
    if (!chosen) break;
    const RegexMatch match = *next[*chosen];
    out.append(text.substr(copied, match.begin() - copied));
    out += match.expand(step.replacement);
    copied = match.end();
    // None of these patterns matches empty text, so the search always advances.
    std::size_t pos = std::max(match.end(), match.begin() + 1);
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (next[i] && next[i]->begin() < pos) {
        if (auto ok = refresh(i, pos); !ok) return std::unexpected(ok.error());
      }
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string escape_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

bool is_secret_key(std::string_view key) {
  std::string lower = ascii_lowercase(key);
  for (std::string_view term : {"token", "key", "authorization", "cookie"}) {
    if (lower.find(term) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string sanitize_text(std::string_view text, std::size_t max_chars) {
  // Invalid UTF-8 becomes U+FFFD first, so the file only ever holds valid text.
  std::string current = escape_line_breaks(redact_user_secrets(utf8_sanitize(text)));
  for (const auto& step : redactions()) {
    auto replaced = apply_redaction(step, current);
    // A text the engine gives up on could hide a credential: none of it is kept.
    if (!replaced) return truncate_value("[redacted]", max_chars);
    current = std::move(*replaced);
  }
  return truncate_value(current, max_chars);
}

std::string redact_secrets(std::string_view text) {
  std::string current = redact_user_secrets(utf8_sanitize(text));
  for (const auto& step : redactions()) {
    if (!step.secret) continue;
    auto replaced = apply_redaction(step, current);
    if (!replaced) return "[redacted]";
    current = std::move(*replaced);
  }
  return current;
}

Json redact_json(const Json& value) {
  if (value.is_string()) return sanitize_text(value.get_ref<const std::string&>(), kJsonStringMaxChars);
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(redact_json(element));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) {
      out[key] = is_secret_key(key) ? Json("[redacted]") : redact_json(member);
    }
    return out;
  }
  return value;
}

}  // namespace ostrel::infra
