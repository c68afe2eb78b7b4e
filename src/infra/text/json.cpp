#include "infra/text/json.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "infra/text/byte_size_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {

namespace {

// Where the compact writer puts its text: the text itself.
class TextSink {
 public:
  static constexpr bool rewinds = true;
  explicit TextSink(std::string& text) : text_(text) {}
  void put(char c) { text_ += c; }
  void put(std::string_view part) { text_.append(part); }
  std::size_t checkpoint() const { return text_.size(); }
  void rewind(std::size_t mark) { text_.resize(mark); }

 private:
  std::string& text_;
};

// Or only the measure of that text: its bytes, every byte that does not
// continue a UTF-8 sequence starts a character, and a byte below 0x80 is an
// ASCII one.
class MeasureSink {
 public:
  static constexpr bool rewinds = true;
  void put(char c) { add(static_cast<unsigned char>(c)); }
  void put(std::string_view part) {
    std::size_t pos = 0;
    for (; part.size() - pos >= 8; pos += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, part.data() + pos, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        measure.chars += 8;
        measure.ascii += 8;
        measure.bytes += 8;
        continue;
      }
      for (std::size_t i = 0; i < 8; ++i) add(static_cast<unsigned char>(part[pos + i]));
    }
    for (; pos < part.size(); ++pos) add(static_cast<unsigned char>(part[pos]));
  }
  JsonTextMeasure checkpoint() const { return measure; }
  void rewind(JsonTextMeasure mark) { measure = mark; }
  JsonTextMeasure measure;

 private:
  void add(unsigned char byte) {
    measure.chars += (byte & 0xC0) != 0x80;
    measure.ascii += byte < 0x80;
    ++measure.bytes;
  }
};

// Or a caller's, part by part as it is written: what is handed on is not
// taken back.
class PartSink {
 public:
  static constexpr bool rewinds = false;
  explicit PartSink(const JsonTextPart& put) : put_(put) {}
  void put(char c) { put_(std::string_view(&c, 1)); }
  void put(std::string_view part) {
    if (!part.empty()) put_(part);
  }

 private:
  const JsonTextPart& put_;
};

// The compact dump written straight into a sink: the same bytes as
// nlohmann's dump(-1, ' ', false, replace), without its per-character virtual
// writes, so request bodies and stored records of tens of KB cost a fraction.
// With an indent, the bytes of nlohmann's dump(indent, ...) down to
// max_indented_json_depth levels, and what lies deeper compact.
// Strings that are not valid UTF-8, floats and binary values are left to
// nlohmann, which decides their bytes.
template <class J, class Sink>
class CompactWriter {
 public:
  explicit CompactWriter(Sink& out, int indent = -1)
      : out_(out), indent_(indent),
        spaces_(indent > 0 ? max_indented_json_depth * static_cast<std::size_t>(indent) : 0, ' ') {}

  void value(const J& v) {
    switch (v.type()) {
      case nlohmann::detail::value_t::object: {
        const auto& members = *v.template get_ptr<const typename J::object_t*>();
        if (members.empty()) return out_.put("{}");
        const bool lines = open();
        out_.put('{');
        bool first = true;
        for (const auto& [key, member] : members) {
          if (!first) out_.put(',');
          first = false;
          if (lines) new_line();
          string(key);
          out_.put(lines ? std::string_view(": ") : std::string_view(":"));
          value(member);
        }
        close(lines);
        out_.put('}');
        return;
      }
      case nlohmann::detail::value_t::array: {
        const auto& items = *v.template get_ptr<const typename J::array_t*>();
        if (items.empty()) return out_.put("[]");
        const bool lines = open();
        out_.put('[');
        bool first = true;
        for (const J& item : items) {
          if (!first) out_.put(',');
          first = false;
          if (lines) new_line();
          value(item);
        }
        close(lines);
        out_.put(']');
        return;
      }
      case nlohmann::detail::value_t::string:
        string(*v.template get_ptr<const typename J::string_t*>());
        return;
      case nlohmann::detail::value_t::boolean:
        out_.put(v.template get<bool>() ? "true" : "false");
        return;
      case nlohmann::detail::value_t::null:
        out_.put("null");
        return;
      case nlohmann::detail::value_t::number_integer:
        integer(v.template get<std::int64_t>());
        return;
      case nlohmann::detail::value_t::number_unsigned:
        integer(v.template get<std::uint64_t>());
        return;
      default:
        out_.put(v.dump(-1, ' ', false, J::error_handler_t::replace));
        return;
    }
  }

  template <class N>
  void integer(N number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out_.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  void string(std::string_view text) {
    if constexpr (!Sink::rewinds) {
      // Nothing handed on is taken back, so text that is not UTF-8 is found first.
      if (!is_valid_utf8(text)) return out_.put(replaced_string(text));
    }
    [[maybe_unused]] const auto mark = checkpoint();
    out_.put('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t pos = 0; pos < text.size();) {
      if (plain_word_at(text, pos)) {
        pos += 8;
        continue;
      }
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (byte >= 0x80) {
        const std::size_t length = utf8_char_length(text, pos);
        if constexpr (Sink::rewinds) {
          if (length == 1) {  // not valid UTF-8: nlohmann's replacement decides
            out_.rewind(mark);
            out_.put(replaced_string(text));
            return;
          }
        }
        pos += length;
        continue;
      }
      if (byte >= 0x20 && byte != '"' && byte != '\\') {
        ++pos;
        continue;
      }
      out_.put(text.substr(run, pos - run));
      switch (byte) {
        case '"': out_.put("\\\""); break;
        case '\\': out_.put("\\\\"); break;
        case '\b': out_.put("\\b"); break;
        case '\t': out_.put("\\t"); break;
        case '\n': out_.put("\\n"); break;
        case '\f': out_.put("\\f"); break;
        case '\r': out_.put("\\r"); break;
        default: {
          static constexpr char hex[] = "0123456789abcdef";
          const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
          out_.put(std::string_view(escaped, sizeof escaped));
        }
      }
      run = ++pos;
    }
    out_.put(text.substr(run));
    out_.put('"');
  }

 private:
  // True when the eight bytes at `pos` are copied as they are: each is ASCII,
  // at least a space, and neither a quote nor a backslash.
  static bool plain_word_at(std::string_view text, std::size_t pos) {
    if (text.size() - pos < 8) return false;
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // A byte below `n` sets its high bit here, exactly so while every byte is ASCII.
    const auto below = [&](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
    return ((word & highs) | below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1)) == 0;
  }

  static std::string replaced_string(std::string_view text) {
    return J(std::string(text)).dump(-1, ' ', false, J::error_handler_t::replace);
  }
  auto checkpoint() const {
    if constexpr (Sink::rewinds) return out_.checkpoint();
    else return 0;
  }

  // Whether the container opening now puts its members on lines of their own.
  bool open() {
    const bool lines = indent_ >= 0 && depth_ < max_indented_json_depth;
    ++depth_;
    return lines;
  }
  void close(bool lines) {
    --depth_;
    if (lines) new_line();
  }
  void new_line() {
    out_.put('\n');
    out_.put(std::string_view(spaces_).substr(0, depth_ * static_cast<std::size_t>(std::max(indent_, 0))));
  }

  Sink& out_;
  int indent_;
  std::size_t depth_ = 0;
  std::string spaces_;
};

template <class J>
std::string dump_value(const J& value, int indent) {
  std::string text;
  TextSink sink(text);
  CompactWriter<J, TextSink>(sink, indent).value(value);
  return text;
}

template <class J>
JsonTextMeasure compact_measure(const J& value) {
  MeasureSink sink;
  CompactWriter<J, MeasureSink>(sink).value(value);
  return sink.measure;
}

}  // namespace

std::string json_dump(const Json& value, int indent) { return dump_value(value, indent); }

void write_json_text(const Json& value, int indent, const JsonTextPart& put) {
  PartSink sink(put);
  CompactWriter<Json, PartSink>(sink, indent).value(value);
}

void write_json_text(const OrderedJson& value, int indent, const JsonTextPart& put) {
  PartSink sink(put);
  CompactWriter<OrderedJson, PartSink>(sink, indent).value(value);
}

void write_json_string_text(std::string_view text, const JsonTextPart& put) {
  PartSink sink(put);
  CompactWriter<Json, PartSink>(sink).string(text);
}

void append_json_string(std::string& out, std::string_view text) {
  TextSink sink(out);
  CompactWriter<OrderedJson, TextSink>(sink).string(text);
}

void append_json_integer(std::string& out, std::uint64_t number) {
  TextSink sink(out);
  CompactWriter<OrderedJson, TextSink>(sink).integer(number);
}

std::string json_dump(const OrderedJson& value, int indent) { return dump_value(value, indent); }

std::string indented_json_text(std::string_view compact, int indent) {
  std::string text;
  text.reserve(compact.size() + compact.size() / 2);
  std::size_t depth = 0;
  const auto new_line = [&] {
    text += '\n';
    text.append(depth * static_cast<std::size_t>(indent), ' ');
  };
  // The end of the object or array opening at `open`, strings skipped.
  const auto container_end = [&](std::size_t open) {
    std::size_t nesting = 0;
    for (std::size_t at = open; at < compact.size(); ++at) {
      switch (compact[at]) {
        case '"':
          for (++at; at < compact.size() && compact[at] != '"';) at += compact[at] == '\\' ? 2 : 1;
          break;
        case '{':
        case '[': ++nesting; break;
        case '}':
        case ']':
          if (--nesting == 0) return at + 1;
          break;
        default: break;
      }
    }
    return compact.size();
  };
  // Runs of plain characters and string contents are copied whole.
  static constexpr auto structure = [] {
    std::array<bool, 256> marks{};
    for (const unsigned char c : std::string_view("\"{}[],:")) marks[c] = true;
    return marks;
  }();
  const auto next_structure = [&](std::size_t from) {
    while (from < compact.size() && !structure[static_cast<unsigned char>(compact[from])]) ++from;
    return from;
  };
  std::size_t at = 0;
  while (at < compact.size()) {
    const std::size_t special = next_structure(at);
    text.append(compact, at, special - at);
    if (special == compact.size()) break;
    at = special;
    switch (const char c = compact[at++]; c) {
      case '"': {
        std::size_t end = at;
        while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
        end = std::min(end + 1, compact.size());
        text += '"';
        text.append(compact, at, end - at);
        at = end;
        break;
      }
      case '{':
      case '[':
        if (depth >= max_indented_json_depth) {  // written compact, as it is
          const std::size_t end = container_end(at - 1);
          text.append(compact, at - 1, end - (at - 1));
          at = end;
          break;
        }
        text += c;
        // An empty object or array stays on its line.
        if (at < compact.size() && (compact[at] == '}' || compact[at] == ']')) {
          text += compact[at++];
        } else {
          ++depth;
          new_line();
        }
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        new_line();
        text += c;
        break;
      case ',':
        text += c;
        new_line();
        break;
      default:  // ':'
        text += ": ";
    }
  }
  return text;
}

std::uint64_t json_compact_chars(const Json& value) { return compact_measure(value).chars; }
std::uint64_t json_compact_chars(const OrderedJson& value) { return compact_measure(value).chars; }
JsonTextMeasure json_compact_measure(const Json& value) { return compact_measure(value); }
JsonTextMeasure json_compact_measure(const OrderedJson& value) { return compact_measure(value); }

namespace {

constexpr const char* json_too_large_error = "JSON too large to hold";

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string strip_exception_tag(std::string message) {
  if (message.starts_with("[json.exception.")) {
    auto close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  return message;
}

// A text read from JSON this long or longer is moved into its value (see
// ValueBuilder), keeping the parser's buffer when its spare room is at most
// a quarter of the text, else cut to the text's size.
constexpr std::size_t kMovedTextBytes = 4096;

bool keeps_its_room(const std::string& text) { return text.capacity() - text.size() <= text.size() / 4; }

// The room a text takes in a value (a text read from JSON takes no more).
std::size_t held_text_bytes(const std::string& text) {
  return keeps_its_room(text) ? text.capacity() : text.size();
}

// The room the parser's text will take in its value: a short one is copied to its size.
std::size_t read_text_bytes(const std::string& token) {
  return token.size() < kMovedTextBytes ? token.size() : held_text_bytes(token);
}

// Builds the value with a DOM builder (`Dom`), counting open
// objects and arrays and stopping the parse past the limit, and the memory
// the value takes, stopping past `max_tree_bytes`. The parser itself and the
// destruction of a half-built value do not recurse.
template <class J, class Dom>
class DepthLimitedSax {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  DepthLimitedSax(Dom& dom, int max_depth, std::size_t max_tree_bytes)
      : dom_(dom), max_depth_(max_depth), budget_(max_tree_bytes) {}

  bool null() { return take(budget_.scalar()) && dom_.null(); }
  bool boolean(bool value) { return take(budget_.scalar()) && dom_.boolean(value); }
  bool number_integer(number_integer_t value) { return take(budget_.scalar()) && dom_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return take(budget_.scalar()) && dom_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) {
    return take(budget_.scalar()) && dom_.number_float(value, text);
  }
  bool string(string_t& value) { return take(budget_.string(read_text_bytes(value))) && dom_.string(value); }
  bool binary(binary_t& value) { return take(budget_.binary(value.size())) && dom_.binary(value); }
  bool key(string_t& value) { return take(budget_.key(value.size())) && dom_.key(value); }
  bool start_object(std::size_t size) { return enter() && take(budget_.object()) && dom_.start_object(size); }
  bool start_array(std::size_t size) { return enter() && take(budget_.array()) && dom_.start_array(size); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    error_ = strip_exception_tag(error.what());
    return false;
  }

  const std::string& error() const { return error_; }
  bool too_large() const { return budget_.passed(); }
  bool too_deep() const { return depth_ > max_depth_; }
  std::size_t tree_bytes() const { return budget_.bytes(); }

 private:
  bool enter() {
    if (++depth_ <= max_depth_) return true;
    error_ = json_too_deep_error(max_depth_);
    return false;
  }
  bool take(bool within) {
    if (!within) error_ = json_too_large_error;
    return within;
  }

  Dom& dom_;
  int max_depth_;
  int depth_ = 0;
  JsonTreeBudget budget_;
  std::string error_;
};

// Builds the value as nlohmann's DOM builder does, but a long text is moved
// out of the parser's buffer into the value rather than copied, so a large
// text is held once while it is read (and no buffer of its size is left to
// the parser); a short one is copied, and the buffer keeps its room for the
// next token.
template <class J>
class ValueBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  explicit ValueBuilder(J& root) : root_(root) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(number_integer_t value) { return place(value); }
  bool number_unsigned(number_unsigned_t value) { return place(value); }
  bool number_float(number_float_t value, const string_t&) { return place(value); }
  bool string(string_t& value) {
    if (value.size() < kMovedTextBytes) return place(value);
    string_t moved = std::move(value);
    if (!keeps_its_room(moved)) moved.shrink_to_fit();
    return place(std::move(moved));
  }
  bool binary(binary_t& value) { return place(std::move(value)); }
  bool start_object(std::size_t) { return open(J::value_t::object); }
  bool start_array(std::size_t) { return open(J::value_t::array); }
  bool key(string_t& key) {
    member_ = &open_.back()->template get_ref<typename J::object_t&>()[key];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

 private:
  template <class V>
  J* slot(V&& value) {
    if (open_.empty()) {
      root_ = J(std::forward<V>(value));
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& items = open_.back()->template get_ref<typename J::array_t&>();
      items.emplace_back(std::forward<V>(value));
      return &items.back();
    }
    *member_ = J(std::forward<V>(value));
    return member_;
  }
  template <class V>
  bool place(V&& value) {
    slot(std::forward<V>(value));
    return true;
  }
  bool open(typename J::value_t type) {
    open_.push_back(slot(type));
    return true;
  }

  J& root_;
  std::vector<J*> open_;
  J* member_ = nullptr;
};

// A parse's value, with what the bounds counted.
template <class J>
struct SaxParse {
  std::expected<J, std::string> value;
  bool too_large = false;
  bool too_deep = false;
  std::size_t tree_bytes = 0;
};

template <class J, class Dom>
SaxParse<J> parse_with(std::string_view text, J& result, Dom& dom, int max_depth = max_json_depth,
                       std::size_t max_tree_bytes = SIZE_MAX) {
  DepthLimitedSax<J, Dom> sax(dom, max_depth, max_tree_bytes);
  bool parsed = false;
  try {
    parsed = J::sax_parse(text.begin(), text.end(), &sax, J::input_format_t::json, true, false);
  } catch (const std::exception& error) {  // thrown by a caller's callback
    return {.value = std::unexpected(strip_exception_tag(error.what()))};
  }
  if (!parsed)
    return {.value = std::unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error()),
            .too_large = sax.too_large(),
            .too_deep = sax.too_deep()};
  if (result.is_discarded()) return {.value = std::unexpected(std::string("invalid JSON"))};
  return {.value = std::move(result), .tree_bytes = sax.tree_bytes()};
}

template <class J>
std::expected<J, std::string> parse_limited(std::string_view text, const typename J::parser_callback_t& callback) {
  J result;
  if (callback) {
    nlohmann::detail::json_sax_dom_callback_parser<J> dom(result, callback, false);
    return parse_with(text, result, dom).value;
  }
  ValueBuilder<J> builder(result);
  return parse_with(text, result, builder).value;
}

}  // namespace

// What a value's parts take on the heap, as nlohmann builds them with
// glibc's allocator: a value's slot (twice its size, for the room a growing
// array keeps), a string's, an object's or an array's own allocation, a
// member's node with its key, and the text of a string or key too long to be
// kept in place.
namespace {
constexpr std::size_t kSlotBytes = 2 * sizeof(Json);
constexpr std::size_t kAllocationBytes = 16;
constexpr std::size_t kStringBytes = sizeof(std::string) + kAllocationBytes;
constexpr std::size_t kObjectBytes = 48 + kAllocationBytes;
constexpr std::size_t kArrayBytes = 24 + kAllocationBytes;
constexpr std::size_t kMemberBytes = 32 + sizeof(std::string) + kAllocationBytes;
constexpr std::size_t kInPlaceTextBytes = 15;

constexpr std::size_t text_bytes(std::size_t length) {
  return length > kInPlaceTextBytes ? length + 1 + kAllocationBytes : 0;
}
}  // namespace

bool JsonTreeBudget::take(std::size_t bytes) {
  bytes_ += bytes;
  return bytes_ <= max_;
}
bool JsonTreeBudget::scalar() { return take(kSlotBytes); }
bool JsonTreeBudget::string(std::size_t length) { return take(kSlotBytes + kStringBytes + text_bytes(length)); }
bool JsonTreeBudget::binary(std::size_t length) { return take(kSlotBytes + kStringBytes + length); }
bool JsonTreeBudget::key(std::size_t length) { return take(kMemberBytes + text_bytes(length)); }
bool JsonTreeBudget::object() { return take(kSlotBytes + kObjectBytes); }
bool JsonTreeBudget::array() { return take(kSlotBytes + kArrayBytes); }

std::string json_too_deep_error(int depth) { return fmt::format("JSON nested deeper than {} levels", depth); }

std::expected<Json, std::string> parse_json_limited(std::string_view text) {
  return parse_limited<Json>(text, nullptr);
}

std::expected<OrderedJson, std::string> parse_ordered_json_limited(std::string_view text,
                                                                  const OrderedJson::parser_callback_t& callback) {
  return parse_limited<OrderedJson>(text, callback);
}

std::optional<Json> json_parse(std::string_view text) {
  auto value = parse_json_limited(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

namespace {
BoundedJsonParse parse_bounded(std::string_view text, int max_depth, std::size_t max_tree_bytes) {
  Json result;
  ValueBuilder<Json> builder(result);
  auto parsed = parse_with(text, result, builder, max_depth, max_tree_bytes);
  if (!parsed.value)
    return {.too_large = parsed.too_large, .too_deep = parsed.too_deep, .error = std::move(parsed.value.error())};
  return {.value = std::move(*parsed.value), .tree_bytes = parsed.tree_bytes};
}
}  // namespace

BoundedJsonParse json_parse_within(std::string_view text, std::size_t max_tree_bytes) {
  return parse_bounded(text, max_outside_json_depth, max_tree_bytes);
}

BoundedJsonParse own_record_json_parse_within(std::string_view text, std::size_t max_tree_bytes) {
  return parse_bounded(text, max_json_depth, max_tree_bytes);
}

std::size_t json_tree_bytes(const Json& value) {
  // Iterative, so a value of any depth is measured without recursion.
  JsonTreeBudget budget;
  std::vector<const Json*> open{&value};
  while (!open.empty()) {
    const Json& part = *open.back();
    open.pop_back();
    if (part.is_string()) {
      budget.string(held_text_bytes(part.get_ref<const std::string&>()));
    } else if (part.is_binary()) {
      budget.binary(part.get_binary().size());
    } else if (part.is_object()) {
      budget.object();
      for (auto member = part.begin(); member != part.end(); ++member) {
        budget.key(member.key().size());
        open.push_back(&member.value());
      }
    } else if (part.is_array()) {
      budget.array();
      for (const Json& item : part) open.push_back(&item);
    } else {
      budget.scalar();
    }
  }
  return budget.bytes();
}

std::string json_bound_passed_reason(bool too_deep, std::size_t max_tree_bytes) {
  if (too_deep) return fmt::format("it is nested deeper than {} levels", max_outside_json_depth);
  return fmt::format("its value would take more than the {} the core holds of one", byte_size_text(max_tree_bytes));
}

std::optional<OrderedJson> ordered_json_parse(std::string_view text) {
  auto value = parse_ordered_json_limited(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

int json_depth(const OrderedJson& value) {
  // Iterative, so a value built deeper than any parse allows is still measured safely.
  struct Open {
    const OrderedJson* container;
    OrderedJson::const_iterator next;
    int depth;
  };
  if (!value.is_structured()) return 0;
  int deepest = 1;
  std::vector<Open> stack{{&value, value.begin(), 1}};
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.container->end()) {
      stack.pop_back();
      continue;
    }
    const OrderedJson& child = *top.next++;
    if (!child.is_structured()) continue;
    int depth = top.depth + 1;
    deepest = std::max(deepest, depth);
    if (deepest > max_json_depth) return deepest;
    stack.push_back({&child, child.begin(), depth});
  }
  return deepest;
}

}  // namespace ostrel::infra
