/*
 * Reads a program name or raw argument tokens as text and answers small questions about them:
 * which words are operands, what value an option carries, which texts point to another host. The
 * functions share no state, so they may be called in any order, and the strings they return are
 * copies that outlive the tokens. The word tests near the end split a token with
 * cli_token_fragments and compare whole fragments.
 */
#include "tools/exec/policy/exec_command_tokens.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Empty and "." parts are passed over, so "/opt/bin/ls/" and "ls/." both give "ls". A path that
// ends in ".." or holds only slashes has no name to give, and the caller then uses the whole text.
std::optional<std::string_view> final_path_component(std::string_view text) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(pos, end - pos);
    if (!part.empty() && part != ".") last = part;
    pos = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace

std::string normalized_exec_command_name(std::string_view program) {
  auto name = final_path_component(program);
  std::string_view chosen = (name && !infra::first_utf8_fault(*name)) ? *name : program;
  return infra::ascii_lowercase(infra::trim_whitespace(chosen));
}

std::vector<std::string> collect_positional_args(const std::vector<std::string>& tokens,
                                                 const std::vector<std::string_view>& value_flags) {
  std::vector<std::string> positional;
  bool value_pending = false;
  bool options_ended = false;
  for (const auto& raw : tokens) {
    auto token = infra::trim_whitespace(raw);
    if (token.empty()) continue;
    // Tested before "--" and the flag lookup, so the token after a value flag is dropped whatever
    // it looks like: with "-n" listed, "-n -5 a" gives only "a".
    if (value_pending) {
      value_pending = false;
      continue;
    }
    if (!options_ended) {
      if (token == "--") {
        options_ended = true;
        continue;
      }
      if (std::ranges::find(value_flags, token) != value_flags.end()) {
        value_pending = true;
        continue;
      }
      if (token.starts_with('-')) continue;
    }
    positional.emplace_back(token);
  }
  return positional;
}

std::vector<std::string> collect_find_roots(const std::vector<std::string>& tokens) {
  std::vector<std::string> roots;
  for (const auto& raw : tokens) {
    auto token = infra::trim_whitespace(raw);
    if (token.empty()) continue;
    // Stops instead of skipping, since words after the expression begins belong to it: "src lib
    // -name x" gives "src" and "lib", not "x".
    if (token.starts_with('-') || token == "!" || token == "(" || token == ")") break;
    roots.emplace_back(token);
  }
  return roots;
}

bool looks_like_url(std::string_view text) {
  auto lower = infra::ascii_lowercase(text);
  for (std::string_view prefix : {"http://", "https://", "ftp://", "ftps://", "rsync://"})
    if (lower.starts_with(prefix)) return true;
  return false;
}

bool looks_like_remote_spec(std::string_view text) {
  if (looks_like_url(text)) return true;
  if (text.empty() || text.starts_with('/') || text.starts_with("./") || text.starts_with("../")) return false;
  // The second character decides: "C:/tmp" has its colon at index 1 and is local, while
  // "host:/tmp" has it at index 4 and is remote.
  auto first = infra::utf8_char_length(text, 0);
  if (first < text.size() && text[first] == ':') return false;  // a drive-letter path
  return text.find('@') != std::string_view::npos || text.find(':') != std::string_view::npos;
}

std::vector<std::string> short_or_long_option_values(const std::vector<std::string>& tokens, char letter,
                                                     std::string_view long_name) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    auto token = infra::trim_whitespace(tokens[i]);
    if (token == "--") break;
    // Moves the loop's own index, so the token taken as a value is not read again as an option.
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= tokens.size()) return std::nullopt;
      return std::string(infra::trim_whitespace(tokens[++i]));
    };
    std::optional<std::string> value;
    // Long tokens stay out of the cluster branch, where the letter 'f' would find a value "ormat"
    // in "--format".
    if (token.starts_with("--")) {
      if (token == long_name) {
        value = next();
      } else if (token.starts_with(long_name) && token.size() > long_name.size() && token[long_name.size()] == '=') {
        value = std::string(token.substr(long_name.size() + 1));
      }
    } else if (letter != '\0' && token.size() >= 2 && token[0] == '-') {
      // "-tfa.tar" has 'f' at index 2, so the value is "a.tar"; in "-tf" it is the last letter and
      // the next token is taken.
      auto at = token.find(letter, 1);
      if (at != std::string_view::npos) value = at + 1 < token.size() ? std::string(token.substr(at + 1)) : next();
    }
    if (value && !value->empty()) values.push_back(std::move(*value));
  }
  return values;
}

bool args_request_help_or_version(const std::vector<std::string>& tokens) {
  static constexpr std::array<std::string_view, 6> help_tokens{"-h", "-?", "/?", "-V", "--help", "--version"};
  for (const auto& raw : tokens)
    if (std::ranges::find(help_tokens, infra::trim_whitespace(raw)) != help_tokens.end()) return true;
  // Only the first word that is neither blank nor an option counts: "-q help" asks for help, "run
  // help" does not.
  for (const auto& raw : tokens) {
    auto token = infra::trim_whitespace(raw);
    if (token.empty() || token.starts_with('-')) continue;
    return token == "help" || token == "version";
  }
  return false;
}

std::vector<std::string> cli_token_fragments(std::string_view token) {
  std::vector<std::string> fragments;
  std::string current;
  for (char c : token) {
    if (is_ascii_alnum(c)) {
      current += infra::ascii_lower(c);
    } else if (!current.empty()) {
      fragments.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) fragments.push_back(std::move(current));
  return fragments;
}

bool cli_tokens_contain_any(const std::vector<std::string>& tokens, const std::vector<std::string_view>& words) {
  for (const auto& token : tokens)
    for (const auto& fragment : cli_token_fragments(token))
      if (std::ranges::find(words, fragment) != words.end()) return true;
  return false;
}

bool cli_flag_value_can_vary_for_read_only_shape(std::string_view flag) {
  static constexpr std::array<std::string_view, 14> varying{"q",     "jq",    "max",   "per",    "page",
                                                            "size",  "sort",  "count", "limit",  "query",
                                                            "filter", "format", "search", "pagesize"};
  auto fragments = cli_token_fragments(flag);
  // all_of is true for an empty list, so a flag without letters or digits, such as "--", is turned
  // down first. After that "--page-size" passes as "page" and "size", while "--page-token" fails
  // on "token".
  if (fragments.empty()) return false;
  return std::ranges::all_of(fragments, [](const std::string& f) {
    return std::ranges::find(varying, f) != varying.end();
  });
}

}  // namespace ostrel::tools
