/*
 * Walks a JSON value one pointer token at a time and returns the address of the value reached, or
 * null at the first step that fails. Tokens are split at "/" before they are unescaped, so a "~1"
 * inside a key never splits it. The result points into the caller's value and lasts only as long
 * as that value stays unchanged.
 */
#include "tools/tool_results/json_pointer.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace ostrel::tools {
namespace {

using infra::Json;

// One pass from left to right, so "~01" becomes "~1" and is not decoded again to "/".
std::optional<std::string> unescape_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out.push_back(token[i]);
      continue;
    }
    if (i + 1 >= token.size()) return std::nullopt;
    const char next = token[++i];
    if (next == '0') out.push_back('~');
    else if (next == '1') out.push_back('/');
    else return std::nullopt;
  }
  return out;
}

std::optional<std::size_t> array_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  std::size_t index = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  // Refuses numbers too large for the index type, and tokens with a tail such as "3x", where
  // parsing stops early.
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return index;
}

}  // namespace

const Json* resolve_json_pointer(const Json& value, std::string_view pointer) {
  if (pointer.empty()) return &value;
  if (pointer.front() != '/') return nullptr;
  const Json* current = &value;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = pointer.find('/', start);
    // For "/rows/" the second token starts at the end of the text, where `substr` still gives an
    // empty token: the member named "".
    const std::string_view raw = pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                       : slash - start);
    auto token = unescape_token(raw);
    if (!token) return nullptr;
    if (current->is_object()) {
      auto found = current->find(*token);
      if (found == current->end()) return nullptr;
      current = &*found;
    } else if (current->is_array()) {
      auto index = array_index(*token);  // digits only: "-" and "+1" never match
      if (!index || *index >= current->size()) return nullptr;
      current = &(*current)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return current;
    start = slash + 1;
  }
}

Json* resolve_json_pointer(Json& value, std::string_view pointer) {
  // `as_const` selects the const overload; without it this function would call itself forever.
  // Casting const away is allowed because the caller's value is not const.
  return const_cast<Json*>(resolve_json_pointer(std::as_const(value), pointer));
}

}  // namespace ostrel::tools
