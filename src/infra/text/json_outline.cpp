#include "infra/text/json_outline.hpp"

#include <algorithm>
#include <vector>

#include "infra/text/json.hpp"
#include "infra/text/json_subset_scanner.hpp"

namespace ostrel::infra {
namespace {

// Passes over the value at the scanner, which opens no more than `depth`
// levels, and appends its text.
bool copy_value(JsonSubsetScanner& scan, std::string_view text, int depth, std::string& out) {
  scan.peek();
  const std::size_t start = scan.offset();
  if (!scan.skip_value(depth)) return false;
  out.append(text.substr(start, scan.offset() - start));
  return true;
}

// An outlined member's array or object (level 2 of the text), each element
// or member value nested in it written empty.
bool outline_container(JsonSubsetScanner& scan, std::string_view text, std::string& out) {
  const bool object = scan.peek() == '{';
  const char close = object ? '}' : ']';
  scan.take(object ? '{' : '[');
  out.push_back(object ? '{' : '[');
  if (!scan.take(close)) {
    bool first = true;
    do {
      if (!first) out.push_back(',');
      first = false;
      if (object && !(scan.peek() == '"' && copy_value(scan, text, 0, out) && scan.take(':'))) return false;
      if (object) out.push_back(':');
      const char next = scan.peek();
      if (next == '{' || next == '[') {
        // Level 3: this value opens one of the levels left below the limit.
        if (!scan.skip_value(max_json_depth - 2)) return false;
        out.append(next == '{' ? "{}" : "[]");
      } else if (!copy_value(scan, text, 0, out)) {
        return false;
      }
    } while (scan.take(','));
    if (!scan.take(close)) return false;
  }
  out.push_back(close);
  return true;
}

}  // namespace

std::optional<std::string> json_object_outline(std::string_view text, std::span<const std::string_view> outlined) {
  JsonSubsetScanner scan(text);
  std::string out;
  std::vector<std::string_view> keys;
  if (!scan.take('{')) return std::nullopt;
  out.push_back('{');
  if (!scan.take('}')) {
    bool first = true;
    do {
      if (!first) out.push_back(',');
      first = false;
      std::string_view key;
      if (!scan.plain_string(key) || !scan.take(':')) return std::nullopt;
      // Keys without escapes are equal exactly when their texts are.
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) return std::nullopt;
      keys.push_back(key);
      out.push_back('"');
      out.append(key);
      out.append("\":");
      const char next = scan.peek();
      const bool outline = (next == '[' || next == '{') &&
                           std::find(outlined.begin(), outlined.end(), key) != outlined.end();
      if (outline ? !outline_container(scan, text, out) : !copy_value(scan, text, max_json_depth - 1, out)) {
        return std::nullopt;
      }
    } while (scan.take(','));
    if (!scan.take('}')) return std::nullopt;
  }
  out.push_back('}');
  if (!scan.at_end()) return std::nullopt;
  return out;
}

}  // namespace ostrel::infra
