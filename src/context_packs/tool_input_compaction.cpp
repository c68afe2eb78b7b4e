/*
 * Walks a JSON value recursively and builds a smaller copy. Objects choose the treatment of each
 * string by the class of its key, while strings met without a key, at the top or inside arrays,
 * are simply cut. The depth passed down rises by one for each nested object or array element and
 * decides when an object is turned into text.
 */
#include "context_packs/tool_input_compaction.hpp"

#include <string>
#include <string_view>

#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

enum class KeyClass { path_like, content_like, ordinary };

// The path test runs first and matches anywhere in the key, so "file_content" and "script_path"
// are path-like although they also resemble content keys. Content names must match whole or by
// suffix: "context" is ordinary.
KeyClass key_class(std::string_view key) {
  const std::string k = infra::ascii_lowercase(infra::trim_whitespace(key));
  if (k.find("path") != std::string::npos || k.find("file") != std::string::npos || k.ends_with("_ref") ||
      k.ends_with("_dir"))
    return KeyClass::path_like;
  if (infra::is_one_of(k, {"css", "text", "body", "code", "html", "json", "yaml", "patch", "prompt", "script",
                           "stdout", "stderr", "content", "markdown", "instructions"}))
    return KeyClass::content_like;
  for (std::string_view suffix : {"_content", "_text", "_body", "_prompt", "_script"})
    if (k.ends_with(suffix)) return KeyClass::content_like;
  return KeyClass::ordinary;
}

std::string cut(std::string_view text, std::uint64_t max_chars) {
  return infra::truncate_chars(text, static_cast<std::size_t>(max_chars));
}

// Elements have no key, so a string among them is cut to max_string_chars even when it spans
// several lines.
infra::Json leading_items(const infra::Json& array, std::uint64_t depth, const CompactionLimits& limits) {
  infra::Json kept = infra::Json::array();
  for (const infra::Json& item : array) {
    if (kept.size() >= limits.max_array_items) break;
    kept.push_back(compact_tool_input_value(item, depth + 1, limits));
  }
  return kept;
}

// Replaces a text by its length and, when it is a single line, an excerpt.
void put_measured_text(infra::Json& out, const std::string& key, std::string_view text, const CompactionLimits& limits) {
  out[key + "_chars"] = static_cast<std::uint64_t>(infra::utf8_char_count(text));
  if (text.find('\n') == std::string_view::npos) out[key + "_excerpt"] = cut(text, limits.excerpt_chars);
}

void put_string_entry(infra::Json& out, const std::string& key, const std::string& text, const CompactionLimits& limits) {
  switch (key_class(key)) {
    case KeyClass::path_like:
      out[key] = cut(text, limits.max_string_chars);
      return;
    case KeyClass::content_like:
      // Length does not matter here: "ls" under "code" becomes code_chars 2 and code_excerpt "ls".
      put_measured_text(out, key, text, limits);
      return;
    case KeyClass::ordinary:
      // With the default limits, a single line of 200 characters under "note" becomes note_chars
      // 200 and an excerpt, while one of 170 stays whole.
      if (text.find('\n') != std::string::npos || infra::utf8_char_count(text) > limits.max_inline_chars)
        put_measured_text(out, key, text, limits);
      else
        out[key] = text;
      return;
  }
}

}  // namespace

infra::Json compact_tool_input_value(const infra::Json& value, std::uint64_t depth, const CompactionLimits& limits) {
  if (value.is_string()) return cut(value.get_ref<const std::string&>(), limits.max_string_chars);
  if (value.is_array()) return leading_items(value, depth, limits);
  if (!value.is_object()) return value;
  // Starting from depth 0 with max_depth 3, objects at depths 0 to 2 are walked and one at depth 3
  // becomes a JSON string, which may be cut in mid-syntax.
  if (depth >= limits.max_depth) return cut(infra::json_dump(value), limits.max_string_chars);

  // Entries are visited in ascending key order; where a derived key equals
  // another key of the input, the entry written last stands.
  infra::Json out = infra::Json::object();
  // For example, {"text": "hi", "text_chars": 9} first writes text_chars 2, then the input's own 9
  // replaces it.
  for (const auto& [key, entry] : value.items()) {
    if (entry.is_string()) {
      put_string_entry(out, key, entry.get_ref<const std::string&>(), limits);
    } else if (entry.is_array()) {
      // Arrays are handled here and not through the recursive call because the count of lost
      // elements needs the key: 7 elements with a limit of 4 leave 4 and "_omitted" 3.
      out[key] = leading_items(entry, depth, limits);
      if (entry.size() > limits.max_array_items)
        out[key + "_omitted"] = static_cast<std::uint64_t>(entry.size() - limits.max_array_items);
    } else {
      out[key] = compact_tool_input_value(entry, depth + 1, limits);
    }
  }
  return out;
}

}  // namespace ostrel::context_packs
