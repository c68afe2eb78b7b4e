#include "infra/text/user_secrets.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/secret_redaction.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

constexpr std::size_t kMinSecretChars = 8;
constexpr std::size_t kMaxSecrets = 64;

struct Remembered {
  std::string secret;
  std::uint64_t used = 0;
};

struct Registry {
  std::shared_mutex mutex;
  std::vector<Remembered> secrets;
  // Every form of every secret, longest first, so a secret that holds
  // another is replaced whole.
  std::vector<std::string> forms;
  std::uint64_t clock = 0;
};

// Never destroyed: a thread still logging at exit finds it intact.
Registry& registry() {
  static auto* shared = new Registry();
  return *shared;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_unreserved(c)) out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The ways a server may write the secret back: as sent, percent-encoded (a
// query or form value), JSON-escaped (a raw error body), with "/" escaped too.
std::vector<std::string> forms_of(const std::string& secret) {
  std::vector<std::string> forms{secret, percent_encoded(secret)};
  const std::string quoted = json_dump(Json(secret));
  const std::string escaped = quoted.substr(1, quoted.size() - 2);
  forms.push_back(escaped);
  std::string slashes;
  for (char c : escaped) slashes += c == '/' ? std::string("\\/") : std::string(1, c);
  forms.push_back(std::move(slashes));
  return forms;
}

void rebuild_forms_locked(Registry& shared) {
  shared.forms.clear();
  for (const auto& entry : shared.secrets)
    for (auto& form : forms_of(entry.secret)) shared.forms.push_back(std::move(form));
  std::ranges::sort(shared.forms, [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  shared.forms.erase(std::unique(shared.forms.begin(), shared.forms.end()), shared.forms.end());
}

void replace_all(std::string& text, std::string_view form) {
  std::size_t at = text.find(form);
  if (at == std::string::npos) return;
  std::string out;
  std::size_t copied = 0;
  while (at != std::string::npos) {
    out.append(text, copied, at - copied);
    out += user_secret_marker;
    copied = at + form.size();
    at = text.find(form, copied);
  }
  out.append(text, copied);
  text = std::move(out);
}

std::string_view without_bearer(std::string_view value) {
  constexpr std::string_view bearer = "bearer ";
  if (value.size() > bearer.size() && ascii_lowercase(value.substr(0, bearer.size())) == bearer)
    return trim_whitespace(value.substr(bearer.size()));
  return value;
}

// Each span [begin, end) of `text` becomes the marker; overlapping spans
// become one.
void replace_spans(std::string& text, std::vector<std::pair<std::size_t, std::size_t>> spans) {
  if (spans.empty()) return;
  std::ranges::sort(spans);
  std::string out;
  std::size_t copied = 0;
  for (const auto& [begin, end] : spans) {
    if (end <= copied) continue;
    if (begin >= copied) {
      out.append(text, copied, begin - copied);
      out += user_secret_marker;
    }
    copied = end;
  }
  out.append(text, copied);
  text = std::move(out);
}

// One text of an array as a reader reads it: a string element, or the
// "text" of an object element (an MCP result's text part). An embedded
// resource's text comes after a header line of its own, so it starts a new
// run; any other element ends the run.
struct Piece {
  std::string* text;
  bool starts_run;
};

// The string member `key` of an object, if it has one.
std::string* string_member(Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? &found->get_ref<std::string&>() : nullptr;
}

std::vector<Piece> pieces_of(Json& array) {
  std::vector<Piece> pieces;
  bool run_broken = true;
  for (Json& element : array) {
    std::string* text = element.is_string() ? &element.get_ref<std::string&>() : string_member(element, "text");
    if (text) {
      pieces.push_back({text, std::exchange(run_broken, false)});
      continue;
    }
    const auto resource = element.is_object() ? element.find("resource") : element.end();
    if (std::string* resource_text = resource != element.end() ? string_member(*resource, "text") : nullptr) {
      pieces.push_back({resource_text, true});
      run_broken = false;
      continue;
    }
    run_broken = true;
  }
  return pieces;
}

// A secret split over neighbouring texts of an array (a token cut into two
// text parts of a result) is read whole by whoever reads them in turn, as the
// model reads a result's parts joined by line feeds: every fragment of it
// becomes the marker. The texts are matched as read, without the blank space
// at their ends; a secret inside one text was redacted with it.
void redact_across_pieces(Json& array, const std::vector<std::string>& forms) {
  const std::vector<Piece> pieces = pieces_of(array);
  std::size_t run_start = 0;
  for (std::size_t i = 1; i <= pieces.size(); ++i) {
    if (i < pieces.size() && !pieces[i].starts_run) continue;
    if (i - run_start >= 2) {
      // The run's texts joined, each without its blank ends, and where each begins there and in its own text.
      std::string joined;
      std::vector<std::size_t> joined_start, own_start;
      for (std::size_t p = run_start; p < i; ++p) {
        const std::string_view own = *pieces[p].text;
        const std::string_view kept = trim_whitespace(own);
        joined_start.push_back(joined.size());
        own_start.push_back(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - own.data()));
        joined += kept;
      }
      // Spans of each text to redact, as [begin, end) in the joined text.
      std::vector<std::vector<std::pair<std::size_t, std::size_t>>> spans(i - run_start);
      for (const auto& form : forms)
        for (std::size_t at = joined.find(form); at != std::string::npos; at = joined.find(form, at + 1)) {
          const std::size_t end = at + form.size();
          for (std::size_t p = 0; p < spans.size(); ++p) {
            const std::size_t begin_p = joined_start[p];
            const std::size_t end_p = p + 1 < spans.size() ? joined_start[p + 1] : joined.size();
            if (at < end_p && end > begin_p && !(at >= begin_p && end <= end_p))
              spans[p].emplace_back(std::max(at, begin_p), std::min(end, end_p));
          }
        }
      for (std::size_t p = 0; p < spans.size(); ++p) {
        // From the joined text to the text's own positions.
        for (auto& [begin, end] : spans[p]) {
          begin = begin - joined_start[p] + own_start[p];
          end = end - joined_start[p] + own_start[p];
        }
        replace_spans(*pieces[run_start + p].text, std::move(spans[p]));
      }
    }
    run_start = i;
  }
}

}  // namespace

void remember_user_secret(std::string_view secret) {
  const std::string_view trimmed = trim_whitespace(secret);
  if (trimmed.size() < kMinSecretChars) return;
  auto& shared = registry();
  std::unique_lock lock(shared.mutex);
  const std::uint64_t now = ++shared.clock;
  for (auto& entry : shared.secrets)
    if (entry.secret == trimmed) {
      entry.used = now;
      return;
    }
  if (shared.secrets.size() >= kMaxSecrets)
    shared.secrets.erase(std::ranges::min_element(shared.secrets, {}, &Remembered::used));
  shared.secrets.push_back({std::string(trimmed), now});
  rebuild_forms_locked(shared);
}

bool names_credential(std::string_view name) {
  if (key_names_secret(name)) return true;
  const std::string lowered = ascii_lowercase(name);
  if (lowered.ends_with("key")) return true;
  for (std::string_view needle : {"api-key", "auth", "credential", "passwd", "signature"})
    if (lowered.find(needle) != std::string::npos) return true;
  return lowered == "sig";
}

void remember_credential_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (!names_credential(name)) continue;
    const std::string_view trimmed = trim_whitespace(value);
    if (ascii_lowercase(name).find("authorization") != std::string::npos) {
      // "<scheme> <credentials>": the scheme word is no secret.
      const std::size_t space = trimmed.find(' ');
      remember_user_secret(space == std::string_view::npos ? trimmed : trimmed.substr(space + 1));
    } else {
      remember_user_secret(without_bearer(trimmed));
    }
  }
}

void remember_environment_secrets(const std::map<std::string, std::string>& environment) {
  for (const auto& [name, value] : environment)
    if (names_credential(name)) remember_user_secret(value);
}

void remember_argument_secrets(const std::vector<std::string>& arguments) {
  bool next_is_secret = false;
  for (const auto& argument : arguments) {
    if (std::exchange(next_is_secret, string_expects_secret_value(argument))) {
      remember_user_secret(argument);
      continue;
    }
    const std::string_view trimmed = trim_whitespace(argument);
    const std::size_t equals = trimmed.find('=');
    if (trimmed.starts_with("--") && equals != std::string_view::npos &&
        string_expects_secret_value(trimmed.substr(0, equals)))
      remember_user_secret(trimmed.substr(equals + 1));
  }
}

std::string redact_user_secrets(std::string_view text) {
  std::string out(text);
  auto& shared = registry();
  std::shared_lock lock(shared.mutex);
  for (const auto& form : shared.forms) replace_all(out, form);
  return out;
}

bool holds_user_secret(std::string_view text) {
  auto& shared = registry();
  std::shared_lock lock(shared.mutex);
  return std::ranges::any_of(shared.forms,
                             [&](const std::string& form) { return text.find(form) != std::string_view::npos; });
}

Json redact_user_secrets_in_json(Json value) {
  auto& shared = registry();
  std::shared_lock lock(shared.mutex);
  if (shared.forms.empty()) return value;
  const auto redact = [&](std::string& text) {
    for (const auto& form : shared.forms) replace_all(text, form);
  };
  const auto walk = [&](auto& self, Json& node) -> void {
    if (node.is_string()) {
      redact(node.get_ref<std::string&>());
    } else if (node.is_array()) {
      for (auto& element : node) self(self, element);
      redact_across_pieces(node, shared.forms);
    } else if (node.is_object()) {
      // Keys are the server's words too: the object is written again under the redacted names.
      Json rebuilt = Json::object();
      for (auto& [key, member] : node.items()) {
        std::string name = key;
        redact(name);
        self(self, member);
        rebuilt[name] = std::move(member);
      }
      node = std::move(rebuilt);
    }
  };
  walk(walk, value);
  return value;
}

std::string clean_outside_text(std::string_view text, std::size_t max_chars) {
  std::string cleaned = redact_user_secrets(utf8_sanitize(text));
  const std::size_t chars = utf8_char_count(cleaned);
  if (chars <= max_chars) return cleaned;
  const std::string mark = fmt::format("... [cut: {} characters in all]", chars);
  const std::size_t mark_chars = utf8_char_count(mark);
  std::string out(utf8_prefix(cleaned, max_chars > mark_chars ? max_chars - mark_chars : 0));
  out += mark;
  return out;
}

}  // namespace ostrel::infra
