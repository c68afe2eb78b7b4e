/*
 * Turns an embeddings answer into float vectors by two routes that give the same order. One walks
 * a parsed document and words the first fault it meets. The other moves a single AnswerText cursor
 * forward over the raw text, through read_data, read_item and read_vector, and gives up with no
 * reason at the first thing it does not take. The cursor is not put back after a failed read, so
 * one false has to end the whole attempt, and each caller passes it straight up.
 */
#include "llm/oneshot/embedding_answer.hpp"

#include <charconv>
#include <cstdint>

namespace ostrel::llm {

std::expected<std::vector<EmbeddingVector>, std::string> openai_embedding_vectors(const infra::Json& answer) {
  // `end()` stands in when the answer is not an object; the condition below tests is_object again
  // first, so `data` is compared and dereferenced only for an object.
  auto data = answer.is_object() ? answer.find("data") : answer.end();
  if (!answer.is_object() || data == answer.end() || !data->is_array()) {
    return std::unexpected(std::string("Embedding API returned no data array"));
  }
  std::vector<EmbeddingVector> vectors;
  vectors.reserve(data->size());
  for (const auto& item : *data) {
    auto embedding = item.is_object() ? item.find("embedding") : item.end();
    if (!item.is_object() || embedding == item.end() || !embedding->is_array()) {
      return std::unexpected(std::string("Embedding API returned an item without embedding"));
    }
    // An empty "embedding" array still adds an empty vector, so position i of the result stays
    // item i of "data".
    EmbeddingVector vector;
    vector.reserve(embedding->size());
    for (const auto& component : *embedding) {
      if (!component.is_number()) {
        return std::unexpected(std::string("Embedding API returned a non-numeric vector value"));
      }
      // Goes through double and then to float, as read_vector does; narrowing in one step here
      // could round differently from the text reader.
      vector.push_back(static_cast<float>(component.get<double>()));
    }
    vectors.push_back(std::move(vector));
  }
  return vectors;
}

namespace {

// A strict reader of the JSON text; every method answers false where the text
// leaves what it takes in full.
class AnswerText {
 public:
  explicit AnswerText(std::string_view text) : text_(text) {}

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  // A mismatch consumes only white space, so a caller can test for ']' first and then read a
  // number from the same place.
  bool take(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }
  // Gives '\0' at the end of the text; skip_value sends that to number(), which refuses it.
  char peek() {
    skip_space();
    return at_ < text_.size() ? text_[at_] : '\0';
  }

  // A string of printable ASCII without escapes; `raw` is its text between the quotes.
  bool string(std::string_view& raw) {
    // `raw` is a view into the answer's text, not a copy, and is valid only while that text lives.
    if (!take('"')) return false;
    std::size_t start = at_;
    while (at_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        raw = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      ++at_;
    }
    return false;
  }

  bool key(std::string_view& name) { return string(name) && take(':'); }

  // A number as the full parse reads it, then as the vector's float.
  bool number(double& value) {
    skip_space();
    std::size_t start = at_;
    bool integer = true;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // A leading zero ends the integer part: "01" reads as 0 and leaves the '1', which then fails
    // the caller's test for a comma or closing bracket.
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      integer = false;
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      integer = false;
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    if (integer) {
      // Integers are held as such ("-0" is 0), then converted.
      std::int64_t whole = 0;
      auto [end, fault] = std::from_chars(first, last, whole);
      // A whole number outside the 64-bit range, such as 9223372036854775808, is refused and left
      // to the full parse.
      if (fault != std::errc() || end != last) return false;
      value = static_cast<double>(whole);
      return true;
    }
    // An exponent too large for a double, as in 1e999, reports a range fault and is refused too.
    auto [end, fault] = std::from_chars(first, last, value);
    return fault == std::errc() && end == last;
  }

  // Any value, checked but not kept, at most `depth` levels deep.
  bool skip_value(int depth) {
    // The depth counts the value itself and drops by one per nested level, which bounds the
    // recursion: with 32, 32 nested empty arrays pass and 33 do not.
    if (depth <= 0) return false;
    char c = peek();
    std::string_view ignored;
    double number_ignored = 0;
    switch (c) {
      case '"': return string(ignored);
      case '{':
        // peek() has already skipped the space, so the cursor stands on the bracket itself.
        ++at_;
        if (take('}')) return true;
        do {
          if (!string(ignored) || !take(':') || !skip_value(depth - 1)) return false;
        } while (take(','));
        return take('}');
      case '[':
        ++at_;
        if (take(']')) return true;
        do {
          if (!skip_value(depth - 1)) return false;
        } while (take(','));
        return take(']');
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number(number_ignored);
    }
  }

 private:
  bool digits() {
    std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }
  bool word(std::string_view w) {
    // A longer word such as "nullx" matches here, but the leftover 'x' fails the next take().
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr int kSkippedValueDepth = 32;

bool read_vector(AnswerText& text, EmbeddingVector& vector) {
  if (!text.take('[')) return false;
  if (text.take(']')) return true;
  do {
    double value = 0;
    if (!text.number(value)) return false;
    vector.push_back(static_cast<float>(value));
  } while (text.take(','));
  return text.take(']');
}

bool read_item(AnswerText& text, std::vector<EmbeddingVector>& vectors) {
  if (!text.take('{')) return false;
  bool found = false;
  EmbeddingVector vector;
  if (!text.take('}')) {
    do {
      std::string_view name;
      if (!text.key(name)) return false;
      if (name == "embedding") {
        // A second "embedding" in one item is refused instead of choosing between them or
        // appending both to the same vector.
        if (found || !read_vector(text, vector)) return false;
        found = true;
      } else if (!text.skip_value(kSkippedValueDepth)) {
        return false;
      }
    } while (text.take(','));
    if (!text.take('}')) return false;
  }
  // An item without the key gives no vectors at all, so the document reader gets to word the
  // error.
  if (!found) return false;
  vectors.push_back(std::move(vector));
  return true;
}

bool read_data(AnswerText& text, std::vector<EmbeddingVector>& vectors) {
  if (!text.take('[')) return false;
  if (text.take(']')) return true;
  do {
    if (!read_item(text, vectors)) return false;
  } while (text.take(','));
  return text.take(']');
}

}  // namespace

std::optional<std::vector<EmbeddingVector>> openai_embedding_vectors_from_text(std::string_view answer) {
  AnswerText text(answer);
  std::vector<EmbeddingVector> vectors;
  bool found = false;
  if (!text.take('{')) return std::nullopt;
  if (!text.take('}')) {
    do {
      std::string_view name;
      if (!text.key(name)) return std::nullopt;
      if (name == "data") {
        if (found || !read_data(text, vectors)) return std::nullopt;
        found = true;
      } else if (!text.skip_value(kSkippedValueDepth)) {
        return std::nullopt;
      }
    } while (text.take(','));
    if (!text.take('}')) return std::nullopt;
  }
  // Both checks come after the closing brace: "data" must have been seen, and only white space may
  // follow. The list is local until this point, so a late fault never hands out part of it.
  if (!found || !text.at_end()) return std::nullopt;
  return vectors;
}

}  // namespace ostrel::llm
