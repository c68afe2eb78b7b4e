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

// A field's type without its std::optional.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

// Finds the declared field a key names; with an empty key, counts the fields.
struct FieldLookup {
  std::string_view key;
  std::size_t count = 0;
  std::optional<std::size_t> found;
  std::string_view name;  // the field's key
  bool by_alias = false;

  template <class T, class C = ValueCodec>
  void required(Key k, T&, const C& = {}) { visit(k); }
  template <class T, class C = ValueCodec>
  void defaulted(Key k, T&, const C& = {}) { visit(k); }
  template <class T, class C = ValueCodec>
  void optional(Key k, T&, const C& = {}) { visit(k); }
  template <class T, class C = ValueCodec>
  void nullable(Key k, T&, const C& = {}) { visit(k); }
  // A record read from text cannot keep its whole object.
  void whole_object(OrderedJson&) = delete;

 private:
  void visit(Key k) {
    if (!found && !key.empty() && (k.name == key || k.alias == key)) {
      found = count;
      name = k.name;
      by_alias = k.name != key;
    }
    ++count;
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

template <class T>
std::size_t field_count(T& record) {
  FieldLookup count;
  T::describe(count, record);
  return count.count;
}

template <StreamedRecord T>
std::expected<T, std::string> read_streamed_object(JsonTextCursor& in, T record) {
  const RecordForm& form = T::form;
  in.bump();
  if (auto depth = in.enter(); !depth) return std::unexpected(depth.error());
  // 0: not met, 1: met under its key, 2: met under its older key.
  std::vector<std::uint8_t> met(field_count(record), 0);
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
    FieldLookup lookup{.key = *key};
    if (!key->empty()) T::describe(lookup, record);
    if (lookup.found) {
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
  const std::size_t fields = field_count(record);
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
