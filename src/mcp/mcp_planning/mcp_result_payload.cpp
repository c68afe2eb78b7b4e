#include "mcp/mcp_planning/mcp_result_payload.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/byte_size_text.hpp"
#include "infra/text/json5.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

constexpr unsigned embedded_json_depth = 4;

bool looks_like_container(std::string_view text) {
  return !text.empty() && (text.front() == '{' || text.front() == '[');
}

// A quoted text holding an escaped JSON object, or an array of objects.
bool holds_embedded_container(std::string_view text) {
  return text.starts_with('"') &&
         (text.find("{\\\"") != std::string_view::npos || text.find("[{") != std::string_view::npos);
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hex_digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return false;
  for (std::size_t k = 0; k < count; ++k)
    if (!is_hex_digit(text[pos + k])) return false;
  return true;
}

// The JSON text of a \U escape's code point; false for a surrogate or a value past U+10FFFF.
bool append_code_point_escape(std::string& out, std::string_view hex) {
  std::uint32_t code = 0;
  for (char c : hex) code = code * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
  switch (code) {
    case '\b': out += "\\b"; return true;
    case '\t': out += "\\t"; return true;
    case '\n': out += "\\n"; return true;
    case '\f': out += "\\f"; return true;
    case '\r': out += "\\r"; return true;
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    default: break;
  }
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
    out += fmt::format("\\u{:04x}", code);
    return true;
  }
  infra::append_utf8(out, static_cast<char32_t>(code));
  return true;
}

// The escape after a backslash inside a string, written as JSON; `pos` is on
// the escaped character and moves past what the escape consumed.
bool translate_escape(std::string_view text, std::size_t& pos, std::string& out) {
  const char c = text[pos++];
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\'': out += '\''; return true;
    case '\\': out += "\\\\"; return true;
    case '/': out += "\\/"; return true;
    case 'a': out += "\\u0007"; return true;
    case 'v': out += "\\u000b"; return true;
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      out += '\\';
      out += c;
      return true;
    case 'x':
      if (!hex_digits_at(text, pos, 2)) return false;
      out += "\\u00";
      out.append(text.substr(pos, 2));
      pos += 2;
      return true;
    case 'u':
      if (!hex_digits_at(text, pos, 4)) return false;
      out += "\\u";
      out.append(text.substr(pos, 4));
      pos += 4;
      return true;
    case 'U':
      if (!hex_digits_at(text, pos, 8) || !append_code_point_escape(out, text.substr(pos, 8))) return false;
      pos += 8;
      return true;
    default:
      // The final parse judges it (a backslash before a digit, for one, fails there).
      out += '\\';
      out += c;
      return true;
  }
}

// Characters outside a string that end a plain run: quotes and the first
// letters of True, False and None.
bool is_outside_stop(char c) { return c == '"' || c == '\'' || c == 'T' || c == 'F' || c == 'N'; }

// The Python literal rewritten as JSON text; none where the walk itself fails.
std::optional<std::string> pythonish_to_json_text(std::string_view text) {
  enum class State { outside, double_quoted, single_quoted };
  text = infra::trim_whitespace(text);
  if (!looks_like_container(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 8);
  State state = State::outside;
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (state == State::outside) {
      if (c == '"' || c == '\'') {
        out += '"';
        state = c == '"' ? State::double_quoted : State::single_quoted;
        ++pos;
        continue;
      }
      if (c == 'T' || c == 'F' || c == 'N') {
        bool replaced = false;
        for (auto [word, json] : {std::pair{std::string_view("True"), "true"}, std::pair{std::string_view("False"), "false"},
                                  std::pair{std::string_view("None"), "null"}}) {
          if (text.substr(pos, word.size()) != word) continue;
          const bool edge_before = pos == 0 || !is_word_char(text[pos - 1]);
          const std::size_t after = pos + word.size();
          const bool edge_after = after >= text.size() || !is_word_char(text[after]);
          if (!edge_before || !edge_after) continue;
          out += json;
          pos = after;
          replaced = true;
          break;
        }
        if (replaced) continue;
      }
      // Copy the run up to the next quote or possible word start.
      const std::size_t run_start = pos++;
      while (pos < text.size() && !is_outside_stop(text[pos])) ++pos;
      out.append(text.substr(run_start, pos - run_start));
      continue;
    }
    // Inside a string: copy the run up to the next character that means something.
    const char quote = state == State::double_quoted ? '"' : '\'';
    const std::size_t run_start = pos;
    while (pos < text.size()) {
      const char r = text[pos];
      if (r == quote || r == '\\' || r == '\n' || r == '\r' || (r == '"' && state == State::single_quoted)) break;
      ++pos;
    }
    out.append(text.substr(run_start, pos - run_start));
    if (pos >= text.size()) break;
    const char r = text[pos++];
    if (r == '\n' || r == '\r') return std::nullopt;
    if (r == quote) {
      out += '"';
      state = State::outside;
    } else if (r == '"') {
      out += "\\\"";
    } else {
      if (pos >= text.size()) return std::nullopt;
      if (!translate_escape(text, pos, out)) return std::nullopt;
    }
  }
  if (state != State::outside) return std::nullopt;
  return out;
}

// What the values read from the texts of one result may take together
// (infra::json_parse_within): a text whose value would pass what is left
// stays text, and so does one nested past the depth limit; the first such
// text's reason is kept for the result's warning.
struct ParseRoom {
  std::size_t bytes = infra::max_output_json_tree_bytes;
  std::optional<std::string> bound_passed;
};

// Whether the reader stopped at a bound: the text stays text, and no lenient
// reader tries it again.
bool stopped_at_bound(const infra::BoundedJsonParse& parsed, ParseRoom& room) {
  if (!parsed.passed_a_bound()) return false;
  if (!room.bound_passed) room.bound_passed = infra::json_bound_passed_reason(parsed.too_deep, room.bytes);
  return true;
}

// Strict JSON, then JSON5, then the Python-literal reader, each within the
// room left. The Python conversion of a text that is already JSON-shaped
// often changes nothing; the strict parse that failed on the same bytes then
// needs no second try.
std::optional<Json> parse_lenient(std::string_view text, ParseRoom& room) {
  const auto taken = [&](infra::BoundedJsonParse parsed) -> std::optional<Json> {
    if (parsed.value) room.bytes -= parsed.tree_bytes;
    return std::move(parsed.value);
  };
  infra::BoundedJsonParse strict = infra::json_parse_within(text, room.bytes);
  if (strict.value || stopped_at_bound(strict, room)) return taken(std::move(strict));
  infra::BoundedJsonParse json5 = infra::json5_parse_within(text, room.bytes);
  if (json5.value || stopped_at_bound(json5, room)) return taken(std::move(json5));
  auto converted = pythonish_to_json_text(text);
  if (!converted || *converted == text) return std::nullopt;
  infra::BoundedJsonParse python = infra::json_parse_within(*converted, room.bytes);
  stopped_at_bound(python, room);
  return taken(std::move(python));
}

void normalize_in_place(Json& value, unsigned depth, ParseRoom& room) {
  if (depth == 0) return;
  if (value.is_object() || value.is_array()) {
    for (auto& item : value) normalize_in_place(item, depth - 1, room);
    return;
  }
  if (!value.is_string()) return;
  const std::string_view text = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (!looks_like_container(text) && !holds_embedded_container(text)) return;
  if (auto parsed = parse_lenient(text, room)) {
    normalize_in_place(*parsed, depth - 1, room);
    value = std::move(*parsed);
  }
}

// Whether normalize_in_place would leave the value as it is: no string it
// would try to read, `depth` levels down.
bool normalizes_unchanged(const Json& value, unsigned depth) {
  if (depth == 0) return true;
  if (value.is_object() || value.is_array())
    return std::ranges::all_of(value, [&](const Json& item) { return normalizes_unchanged(item, depth - 1); });
  if (!value.is_string()) return true;
  const std::string_view text = infra::trim_whitespace(value.get_ref<const std::string&>());
  return !looks_like_container(text) && !holds_embedded_container(text);
}

// The warning of a result whose strings holding JSON were kept as text for a bound.
std::optional<std::string> kept_as_text_warning(const ParseRoom& room) {
  if (!room.bound_passed) return std::nullopt;
  return fmt::format("A text in the result that holds JSON was not read as JSON: {}; it is kept as text.",
                     *room.bound_passed);
}

// Structured content with the JSON held in its strings read, and the warning
// of any kept as text.
struct ReadStructured {
  Json payload;
  std::optional<std::string> kept_as_text;
};
ReadStructured read_structured(Json structured) {
  ParseRoom room;
  normalize_in_place(structured, embedded_json_depth, room);
  return {std::move(structured), kept_as_text_warning(room)};
}

std::string parse_failure_label(std::string_view text) {
  if (looks_like_container(text)) return "container_parse_failed";
  if (holds_embedded_container(text)) return "embedded_container_parse_failed";
  return "non_container_text";
}

// `isError` true or a non-blank `error` text.
bool reports_error_itself(const infra::Json& value) {
  if (!value.is_object()) return false;
  auto is_error = value.find("isError");
  if (is_error != value.end() && is_error->is_boolean() && is_error->get<bool>()) return true;
  auto error = value.find("error");
  return error != value.end() && error->is_string() && !infra::trim_whitespace(error->get_ref<const std::string&>()).empty();
}

std::string_view part_type(const Json& item) {
  const auto* type = item.is_object() ? infra::text_member(item, "type") : nullptr;
  return type != nullptr ? std::string_view(*type) : std::string_view();
}

std::string member_or(const Json& item, std::string_view key, std::string_view fallback = "") {
  return infra::nonempty_text_member(item, key).value_or(std::string(fallback));
}

// " (<mime>)" when the part names its type.
std::string mime_note(const Json& item) {
  const std::string mime = member_or(item, "mimeType");
  return mime.empty() ? std::string() : fmt::format(" ({})", mime);
}

bool is_media_type(std::string_view type) {
  return type == "image" || type == "audio" || type == "resource_link" || type == "resource";
}

// One line (or block) of text for a part that is not text: what the model
// needs to name or fetch it. Other part types are left out.
std::string render_media_part(const Json& item) {
  const std::string_view type = part_type(item);
  if (type == "image" || type == "audio") {
    if (auto ref = infra::nonempty_text_member(item, "image_ref"))
      return fmt::format("[{}{} stored as {}]", type, mime_note(item), *ref);
    if (auto error = infra::nonempty_text_member(item, "image_error"))
      return fmt::format("[{}{} not stored: {}]", type, mime_note(item), *error);
    return fmt::format("[{}{}]", type, mime_note(item));
  }
  if (type == "resource_link") {
    std::string line = fmt::format("[resource link] {} <{}>{}", member_or(item, "name", member_or(item, "title")),
                                   member_or(item, "uri"), mime_note(item));
    if (auto description = infra::nonempty_text_member(item, "description")) line += ": " + *description;
    return line;
  }
  if (type == "resource") {
    const Json* resource = infra::json_member(item, "resource");
    if (resource == nullptr || !resource->is_object()) return {};
    std::string head = fmt::format("[resource] <{}>{}", member_or(*resource, "uri"), mime_note(*resource));
    if (const auto* text = infra::text_member(*resource, "text")) return head + "\n" + *text;
    if (const auto* blob = infra::text_member(*resource, "blob"))
      return fmt::format("{}: binary, {} base64 characters", head, blob->size());
    return head;
  }
  return {};
}

// The payload of a result without structured content, from its `content`.
// A lone text part that stays text is the payload as it was sent, read in
// place (`lone_text`, the payload left absent): a large text is never copied.
struct ContentRead {
  McpPrimaryPayloadExtraction details;
  const Json* lone_text = nullptr;
  std::size_t lone_index = 0;  // of the part in `content`
};

ContentRead content_payload_details(const Json& content) {
  ContentRead read;
  McpPrimaryPayloadExtraction& out = read.details;
  if (!content.is_array()) return read;
  // A lone JSON text is the payload itself; beside other parts it is one text among them.
  const bool text_only =
      std::ranges::none_of(content, [](const Json& item) { return !render_media_part(item).empty(); });
  struct Part {
    std::string_view text;  // trimmed, in the content or in `rendered`
    const Json* text_member = nullptr;  // a text part's own text
    std::size_t index = 0;
  };
  std::vector<Part> parts;
  std::deque<std::string> rendered;  // the media parts' lines, which the parts view
  std::uint64_t total_chars = 0;
  std::optional<std::string> failure;
  for (std::size_t index = 0; index < content.size(); ++index) {
    const Json& item = content[index];
    if (!item.is_object()) continue;
    if (!is_media_type(part_type(item))) {
      auto text_member = item.find("text");
      if (text_member == item.end() || !text_member->is_string()) continue;
      std::string_view text = infra::trim_whitespace(text_member->get_ref<const std::string&>());
      if (text.empty()) continue;
      if (text_only) {
        ParseRoom room;
        if (auto parsed = parse_lenient(text, room)) {
          normalize_in_place(*parsed, embedded_json_depth, room);
          out.kind = McpPrimaryPayloadKind::structured;
          out.payload = std::move(*parsed);
          out.source_chars = infra::utf8_char_count(text);
          out.kept_as_text = kept_as_text_warning(room);
          return read;
        }
        if (!out.kept_as_text && room.bound_passed)
          out.kept_as_text = fmt::format("The result's text ({}) was not read as JSON: {}; it is kept as text.",
                                         infra::byte_size_text(text.size()), *room.bound_passed);
      }
      if (!failure) failure = text_only ? parse_failure_label(text) : std::string("mixed_content");
      parts.push_back({text, &*text_member, index});
    } else {
      std::string line = render_media_part(item);
      if (line.empty()) continue;
      parts.push_back({rendered.emplace_back(std::move(line)), nullptr, index});
    }
    total_chars += infra::utf8_char_count(parts.back().text);
  }
  if (parts.empty()) return read;
  out.kind = McpPrimaryPayloadKind::text;
  out.source_chars = total_chars;
  out.parse_failure = std::move(failure);
  if (parts.size() == 1 && parts.front().text_member) {
    read.lone_text = parts.front().text_member;
    read.lone_index = parts.front().index;
    return read;
  }
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += '\n';
    joined += part.text;
  }
  out.payload = std::move(joined);
  return read;
}

// What a view keeps of the result last read on its thread, which the next
// view of the same result shares: known by a hash of what it was read from,
// so that is never copied.
struct LastRead {
  std::size_t key = 0;
  bool structured = false;  // read from the structured content, else from the content
  McpPrimaryPayloadKind kind = McpPrimaryPayloadKind::none;
  std::shared_ptr<const Json> payload;
  std::optional<std::size_t> lone_index;  // the payload is this part's text, in place
  std::shared_ptr<const std::string> kept_as_text;
  std::optional<std::string> parse_failure;
  std::uint64_t source_chars = 0;
};

std::shared_ptr<const std::string> shared_text(std::optional<std::string> text) {
  return text ? std::make_shared<const std::string>(std::move(*text)) : nullptr;
}

// The part's text, where a read found the payload in place.
const Json* lone_text_at(const Json& content, std::size_t index) {
  if (!content.is_array() || index >= content.size() || !content[index].is_object()) return nullptr;
  const Json* text = infra::json_member(content[index], "text");
  return text && text->is_string() ? text : nullptr;
}

}  // namespace

bool mcp_result_has_error(const infra::Json& result) {
  if (reports_error_itself(result)) return true;
  const auto primary = view_mcp_primary_payload(result);
  if (!primary.get() || !primary.get()->is_object()) return false;
  const infra::Json& payload = *primary.get();
  if (reports_error_itself(payload)) return true;
  auto status = payload.find("status");
  if (status == payload.end() || !status->is_string()) return false;
  auto lowered = infra::ascii_lowercase(status->get_ref<const std::string&>());
  return lowered == "failed" || lowered == "error";
}

std::optional<infra::Json> parse_pythonish_container_text(std::string_view text) {
  auto converted = pythonish_to_json_text(text);
  if (!converted) return std::nullopt;
  return infra::json_parse_within(*converted).value;
}

infra::Json normalize_embedded_jsonish_value(infra::Json value, unsigned depth) {
  ParseRoom room;
  normalize_in_place(value, depth, room);
  return value;
}

McpPrimaryPayloadExtraction extract_mcp_primary_payload_details(const infra::Json& result) {
  McpPrimaryPayloadExtraction out;
  if (!result.is_object()) return out;
  if (auto structured = result.find("structuredContent"); structured != result.end() && !structured->is_null()) {
    out.kind = McpPrimaryPayloadKind::structured;
    auto read = read_structured(*structured);
    out.payload = std::move(read.payload);
    out.kept_as_text = std::move(read.kept_as_text);
    return out;
  }
  auto content = result.find("content");
  if (content == result.end()) return out;
  ContentRead read = content_payload_details(*content);
  if (read.lone_text) read.details.payload = *read.lone_text;
  return std::move(read.details);
}

std::shared_ptr<const infra::Json> McpPrimaryPayloadView::shared() const {
  // One read in place is the result's own: the pointer keeps nothing alive.
  if (in_place_) return std::shared_ptr<const infra::Json>(std::shared_ptr<const infra::Json>(), in_place_);
  return shared_;
}

McpPrimaryPayloadView view_mcp_primary_payload(const infra::Json& result) {
  McpPrimaryPayloadView view;
  if (!result.is_object()) return view;
  auto structured = result.find("structuredContent");
  const bool from_structured = structured != result.end() && !structured->is_null();
  if (from_structured) {
    view.kind_ = McpPrimaryPayloadKind::structured;
    if (normalizes_unchanged(*structured, embedded_json_depth)) {
      view.in_place_ = &*structured;
      return view;
    }
  }
  auto content = result.find("content");
  if (!from_structured && (content == result.end() || !content->is_array())) return view;
  const Json& source = from_structured ? *structured : *content;
  thread_local std::optional<LastRead> last;
  const std::size_t key = std::hash<Json>{}(source);
  const Json* lone_text = last && last->lone_index ? lone_text_at(source, *last->lone_index) : nullptr;
  const bool known = last && last->key == key && last->structured == from_structured &&
                     (!last->lone_index || lone_text);
  if (!known) {
    // The earlier read is let go first: the thread never keeps two at once.
    last.reset();
    LastRead read{.key = key, .structured = from_structured};
    if (from_structured) {
      auto structured_read = read_structured(source);
      read.kind = McpPrimaryPayloadKind::structured;
      read.payload = std::make_shared<const Json>(std::move(structured_read.payload));
      read.kept_as_text = shared_text(std::move(structured_read.kept_as_text));
    } else {
      ContentRead content_read = content_payload_details(source);
      auto& details = content_read.details;
      read.kind = details.kind;
      if (details.payload) read.payload = std::make_shared<const Json>(std::move(*details.payload));
      if (content_read.lone_text) read.lone_index = content_read.lone_index;
      lone_text = content_read.lone_text;
      read.kept_as_text = shared_text(std::move(details.kept_as_text));
      read.parse_failure = std::move(details.parse_failure);
      read.source_chars = details.source_chars;
    }
    last = std::move(read);
  }
  view.kind_ = last->kind;
  view.shared_ = last->payload;
  view.in_place_ = last->lone_index ? lone_text : nullptr;
  view.kept_as_text_ = last->kept_as_text;
  view.parse_failure_ = last->parse_failure;
  view.source_chars_ = last->source_chars;
  return view;
}

}  // namespace ostrel::mcp
