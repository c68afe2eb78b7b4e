#pragma once
// Records read from text one key at a time, for forms with `streams_text`
// (stored records, `stored_record_form`). The same field descriptions, codecs
// and wordings as a read from a value, with the order of the text: the first
// fault met in the text ends the read (a bad value before a repeated key
// fails on the value), a declared key given twice fails at its second
// occurrence, and missing fields are settled when the object closes. Nested
// records, and lists of them, of the same form are read in place, so their
// errors carry their own position. Every error ends in " at line L column C".
//
// Reached through `read_json_text` (record.hpp); a list of such records,
// std::vector<T>, reads from text the same way.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "infra/records/field_types.hpp"
#include "infra/records/json_text_cursor.hpp"
#include "infra/records/record_form.hpp"

namespace ostrel::infra {

template <class T>
concept StreamedRecord = DescribedRecord<T> && T::form.streams_text;

template <class T>
concept StreamedRecordList = record_detail::is_vector<T> && StreamedRecord<typename T::value_type>;

namespace record_detail {

template <StreamedRecord T>
std::expected<T, std::string> read_streamed_record(JsonTextCursor& in);
template <StreamedRecord T>
std::expected<std::vector<T>, std::string> read_streamed_list(JsonTextCursor& in);

// A field's type without its optional.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
  requires is_optional<T>
struct Unwrapped<T> {
  using type = typename T::value_type;
};

// The keys a record type declares, in declaration order, gathered once per
// type: finding the field of each key of the text then needs no walk
// through the record's description.
struct DeclaredKeys {
  std::vector<Key> keys;
  // No spelling (key or older key) is shared by two fields, so the field
  // whose spelling matches is the only one.
  bool spellings_unique = true;

  template <class T, class C = ValueCodec>
  void required(Key k, T&, const C& = {}) { add(k); }
  template <class T, class C = ValueCodec>
  void defaulted(Key k, T&, const C& = {}) { add(k); }
  template <class T, class C = ValueCodec>
  void optional(Key k, T&, const C& = {}) { add(k); }
  template <class T, class C = ValueCodec>
  void nullable(Key k, T&, const C& = {}) { add(k); }
  // A record read from text cannot keep its whole object.
  void whole_object(OrderedJson&) = delete;

 private:
  static bool spelled(const Key& k, std::string_view text) {
    return !text.empty() && (k.name == text || k.alias == text);
  }
  void add(Key k) {
    for (const Key& held : keys)
      if (spelled(held, k.name) || spelled(held, k.alias)) spellings_unique = false;
    keys.push_back(k);
  }
};

template <class T>
const DeclaredKeys& declared_keys() {
  static const DeclaredKeys keys = [] {
    DeclaredKeys collected;
    T record{};
    T::describe(collected, record);
    return collected;
  }();
  return keys;
}

// The declared field a key names: the first whose key or older key it is.
// Keys usually come in declaration order, so the field after the previous
// one (`hint`) is tried first.
struct FieldLookup {
  std::optional<std::size_t> found;
  std::string_view name;  // the field's key
  bool by_alias = false;

  FieldLookup(const DeclaredKeys& declared, std::string_view key, std::size_t hint) {
    if (key.empty()) return;
    const std::vector<Key>& keys = declared.keys;
    if (declared.spellings_unique && hint < keys.size() && matches(keys[hint], key)) {
      take(keys[hint], hint, key);
      return;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (matches(keys[i], key)) {
        take(keys[i], i, key);
        return;
      }
    }
  }

 private:
  static bool matches(const Key& k, std::string_view key) { return k.name == key || k.alias == key; }
  void take(const Key& k, std::size_t index, std::string_view key) {
    found = index;
    name = k.name;
    by_alias = k.name != key;
  }
};

// Reads one value of a field at the cursor; an error is positioned.
template <class T, class C>
std::optional<std::string> stream_field(JsonTextCursor& in, const RecordForm& form, Key key, T& out,
                                        const C& codec, bool null_is_none) {
  if (null_is_none && in.peek() == 'n') {
    auto value = in.read_value();
    if (!value) return value.error();
    if (value->is_null()) {
      if constexpr (is_optional<T>) out.reset();
      return std::nullopt;
    }
  }
  using Inner = typename Unwrapped<T>::type;
  if constexpr (std::is_same_v<C, ValueCodec> && std::is_same_v<Inner, std::string>) {
    // A text field takes a string straight from the text; anything else
    // goes through the value and its codec for the same fault.
    if (in.peek() == '"') {
      auto text = in.read_string();
      if (!text) return std::move(text.error());
      out = std::move(*text);
      return std::nullopt;
    }
  }
  if constexpr (std::is_same_v<C, ValueCodec> && (StreamedRecord<Inner> || StreamedRecordList<Inner>)) {
    std::expected<Inner, std::string> read;
    if constexpr (StreamedRecord<Inner>) {
      read = read_streamed_record<Inner>(in);
    } else {
      read = read_streamed_list<typename Inner::value_type>(in);
    }
    if (!read) return std::move(read.error());
    out = std::move(*read);
    return std::nullopt;
  } else {
    auto value = in.read_value();
    if (!value) return value.error();
    std::optional<Fault> fault;
    if constexpr (is_optional<T>) {
      // An optional field reads the type inside; a required one the optional as a whole.
      if (null_is_none) {
        Inner inner{};
        fault = codec.read(*value, inner);
        if (!fault) out = std::move(inner);
      } else {
        fault = codec.read(*value, out);
      }
    } else {
      fault = codec.read(*value, out);
    }
    if (!fault) return std::nullopt;
    fault->key = key.name;
    return in.error(form.wording.fault(*fault));
  }
}

// Reads the value of the `target`-th field at the cursor.
class StreamedFieldReader {
 public:
  StreamedFieldReader(JsonTextCursor& in, const RecordForm& form, std::size_t target)
      : in_(in), form_(form), target_(target) {}

  template <class T, class C = ValueCodec>
  void required(Key k, T& out, const C& codec = {}) { visit(k, out, codec, false); }
  template <class T, class C = ValueCodec>
  void defaulted(Key k, T& out, const C& codec = {}) { visit(k, out, codec, false); }
  template <class T, class C = ValueCodec>
  void optional(Key k, T& out, const C& codec = {}) { visit(k, out, codec, true); }
  template <class T, class C = ValueCodec>
  void nullable(Key k, T& out, const C& codec = {}) { visit(k, out, codec, true); }
  void whole_object(OrderedJson&) = delete;

  std::optional<std::string> error;

 private:
  template <class T, class C>
  void visit(Key k, T& out, const C& codec, bool null_is_none) {
    if (index_++ == target_) error = stream_field(in_, form_, k, out, codec, null_is_none);
  }

  JsonTextCursor& in_;
  const RecordForm& form_;
  std::size_t target_;
  std::size_t index_ = 0;
};

// The first required field among those not met (`met[i]` false).
class MissingFields {
 public:
  explicit MissingFields(const std::vector<std::uint8_t>& met) : met_(met) {}

  template <class T, class C = ValueCodec>
  void required(Key k, T&, const C& = {}) {
    if (!first && !met_[index_]) {
      first = k.name;
      position = index_;
    }
    ++index_;
  }
  template <class T, class C = ValueCodec>
  void defaulted(Key, T&, const C& = {}) { ++index_; }
  template <class T, class C = ValueCodec>
  void optional(Key, T&, const C& = {}) { ++index_; }
  template <class T, class C = ValueCodec>
  void nullable(Key, T&, const C& = {}) { ++index_; }
  void whole_object(OrderedJson&) = delete;

  std::optional<std::string_view> first;
  std::size_t position = 0;

 private:
  const std::vector<std::uint8_t>& met_;
  std::size_t index_ = 0;
};

template <StreamedRecord T>
std::expected<T, std::string> read_streamed_object(JsonTextCursor& in, T record) {
  const RecordForm& form = T::form;
  in.bump();
  if (auto depth = in.enter(); !depth) return std::unexpected(depth.error());
  // 0: not met, 1: met under its key, 2: met under its older key.
  const DeclaredKeys& declared = declared_keys<T>();
  std::vector<std::uint8_t> met(declared.keys.size(), 0);
  std::size_t hint = 0;
  for (bool first = true;; first = false) {
    auto more = in.next_item('}', first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (in.peek() != '"') {
      in.bump();
      return std::unexpected(in.error("key must be a string"));
    }
    auto key = in.read_string();
    if (!key) return std::unexpected(key.error());
    const FieldLookup lookup(declared, *key, hint);
    if (lookup.found) {
      hint = *lookup.found + 1;
      const std::uint8_t spelling = lookup.by_alias ? 2 : 1;
      std::uint8_t& seen = met[*lookup.found];
      if (seen != 0 && (form.refuses_duplicates || seen != spelling)) {
        return std::unexpected(in.error(duplicate_field_text(lookup.name)));
      }
      seen = spelling;
    }
    if (auto colon = in.expect(':', "`:`"); !colon) return std::unexpected(colon.error());
    if (lookup.found) {
      StreamedFieldReader reader(in, form, *lookup.found);
      T::describe(reader, record);
      if (reader.error) return std::unexpected(std::move(*reader.error));
    } else if (auto skipped = in.read_value(); !skipped) {
      return std::unexpected(skipped.error());
    }
  }
  in.leave();
  MissingFields missing(met);
  T::describe(missing, record);
  if (missing.first) return std::unexpected(in.error(missing_field_text(*missing.first)));
  return record;
}

template <StreamedRecord T>
std::expected<T, std::string> read_streamed_array(JsonTextCursor& in, T record) {
  const RecordForm& form = T::form;
  in.bump();
  if (auto depth = in.enter(); !depth) return std::unexpected(depth.error());
  const std::size_t fields = declared_keys<T>().keys.size();
  std::vector<std::uint8_t> met(fields, 0);
  std::size_t length = 0;
  for (;;) {
    auto more = in.next_item(']', length == 0);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (length < fields) {
      StreamedFieldReader reader(in, form, length);
      T::describe(reader, record);
      if (reader.error) return std::unexpected(std::move(*reader.error));
      met[length] = 1;
    } else if (auto extra = in.read_value(); !extra) {
      return std::unexpected(extra.error());
    }
    ++length;
  }
  in.leave();
  if (length > fields) {
    return std::unexpected(in.error(form.short_arrays ? too_many_elements_text(length)
                                                      : invalid_length_text(length, form.name, fields)));
  }
  if (!form.short_arrays && length < fields) {
    return std::unexpected(in.error(invalid_length_text(length, form.name, fields)));
  }
  MissingFields missing(met);
  T::describe(missing, record);
  if (missing.first) return std::unexpected(in.error(invalid_length_text(missing.position, form.name, fields)));
  return record;
}

template <StreamedRecord T>
std::expected<T, std::string> read_streamed_record(JsonTextCursor& in) {
  auto next = in.peek();
  if (!next) return std::unexpected(in.error("EOF while parsing a value"));
  if (*next == '{') return read_streamed_object<T>(in, T{});
  if (*next == '[' && T::form.positional) return read_streamed_array<T>(in, T{});
  auto value = in.read_value();
  if (!value) return std::unexpected(value.error());
  return std::unexpected(in.error(not_a_record_text(T::form, *value)));
}

template <StreamedRecord T>
std::expected<std::vector<T>, std::string> read_streamed_list(JsonTextCursor& in) {
  auto next = in.peek();
  if (!next) return std::unexpected(in.error("EOF while parsing a value"));
  if (*next != '[') {
    auto value = in.read_value();
    if (!value) return std::unexpected(value.error());
    return std::unexpected(in.error(invalid_type_text(*value, "a sequence")));
  }
  in.bump();
  if (auto depth = in.enter(); !depth) return std::unexpected(depth.error());
  std::vector<T> list;
  for (bool first = true;; first = false) {
    auto more = in.next_item(']', first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto item = read_streamed_record<T>(in);
    if (!item) return std::unexpected(std::move(item.error()));
    list.push_back(std::move(*item));
  }
  in.leave();
  return list;
}

}  // namespace record_detail

// Reads a record, or a list of records, at the cursor (the value only; what
// follows is the caller's).
template <class T>
  requires StreamedRecord<T> || StreamedRecordList<T>
std::expected<T, std::string> read_json_text_at(JsonTextCursor& in) {
  if constexpr (StreamedRecord<T>) {
    return record_detail::read_streamed_record<T>(in);
  } else {
    return record_detail::read_streamed_list<typename T::value_type>(in);
  }
}

}  // namespace ostrel::infra
