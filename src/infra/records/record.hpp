#pragma once
// Records: JSON objects read and written from one declaration of their fields.
//
//   struct Attachment {
//     std::string name;
//     std::optional<std::uint64_t> size;
//     std::vector<std::string> tags;
//     std::optional<std::string> mime_type;
//
//     static constexpr infra::RecordForm form{.name = "Attachment", .positional = true};
//     static void describe(auto& f, auto& r) {
//       f.required("name", r.name);           // missing: "missing field `name`"
//       f.optional("size", r.size);           // missing or null: none; none is left out
//       f.defaulted("tags", r.tags);          // missing: the default; null is a wrong type
//       f.nullable("mimeType", r.mime_type);  // like optional, but none is written as null
//     }
//   };
//
//   read_json<Attachment>(json)      -> std::expected<Attachment, std::string>
//   read_json_text<Attachment>(text) -> the same from text (parser errors, duplicate keys;
//                                       stored records: record_stream.hpp)
//   write_json(attachment)           -> the object, keys in declaration order
//
// Reading: keys the record does not declare are skipped. With `positional`
// the record may also come as a JSON array holding exactly one value per
// declared field in declaration order (with `short_arrays`, fewer when the
// rest are not required). The first fault ends the read and no partial record
// is handed out. With the serde wording missing fields are settled last, so a
// bad value wins over a missing field, and among bad values the first in key
// byte order (array position) wins; other wordings stop at the first fault
// in declaration order. With `refuses_duplicates`, a declared key given
// twice in the record's object fails a read from text ("duplicate field
// `k`"), in nested records and in lists and maps of them as well; values hold
// one member per key. `optional` on a field that is not std::optional keeps
// its default for missing and null, and on a std::vector leaves an empty list
// out.
//
// A field may also take an older key ({"key", "alias"}; both present is a
// duplicate) or a codec of its own (field_types.hpp). `f.whole_object(r.x)`
// keeps the whole object as read and writes the declared fields over it.
// A record tagged under a key is read with `read_tagged`. The interface's
// TypeScript types come from the same description (record_typescript.hpp).
#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "infra/records/field_types.hpp"
#include "infra/records/record_form.hpp"
#include "infra/records/record_stream.hpp"

namespace ostrel::infra {

namespace record_detail {

// Reads one record's fields: the i-th field call takes the i-th declared field.
class Reader {
 public:
  Reader(const OrderedJson& source, const RecordForm& form) : source_(source), form_(form) {}

  // The record's error when the source cannot hold it at all.
  std::optional<std::string> shape_error() const;

  template <class T, class C = ValueCodec>
  void required(Key key, T& out, const C& codec = {}) {
    const OrderedJson* value = next(key);
    if (!value) return note_missing(key);
    read(key, *value, out, codec);
  }

  template <class T, class C = ValueCodec>
  void defaulted(Key key, T& out, const C& codec = {}) {
    if (const OrderedJson* value = next(key)) read(key, *value, out, codec);
  }

  template <class T, class C = ValueCodec>
  void optional(Key key, T& out, const C& codec = {}) {
    const OrderedJson* value = next(key);
    if (!value || value->is_null()) return;
    if constexpr (is_optional<T>) {
      typename T::value_type inner{};
      if (read(key, *value, inner, codec)) out = std::move(inner);
    } else {
      read(key, *value, out, codec);
    }
  }

  template <class T, class C = ValueCodec>
  void nullable(Key key, T& out, const C& codec = {}) {
    optional(key, out, codec);
  }

  void whole_object(OrderedJson& out) const {
    if (source_.is_object()) out = source_;
  }

  // The error that ends the read, if any.
  std::optional<std::string> finish() const;

 private:
  template <class T, class C>
  bool read(Key key, const OrderedJson& value, T& out, const C& codec) {
    if (stopped()) return false;
    auto fault = codec.read(value, out);
    if (!fault) return true;
    note_fault(key, std::move(*fault));
    return false;
  }

  // Where a value stands among the source's values: its position in an
  // array, its key in an object (compared byte by byte).
  using Rank = std::pair<std::size_t, std::string_view>;

  const OrderedJson* next(Key key);
  void note_missing(Key key);
  void note_fault(Key key, Fault fault);
  void note_error(std::string text, bool missing);
  // With missing fields settled last, every value is read so that the first
  // bad one in the source's order can be told.
  bool stopped() const { return error_ && !form_.wording.missing_fields_last; }

  const OrderedJson& source_;
  const RecordForm& form_;
  std::size_t fields_seen_ = 0;
  Rank rank_;  // of the value last taken
  std::optional<std::string> error_;
  Rank error_rank_;
  bool error_is_missing_ = false;
  std::optional<std::size_t> missing_position_;  // a short array's first missing required field
};

template <class T>
bool is_absent(const T& value) {
  if constexpr (is_optional<T>) {
    return !value.has_value();
  } else if constexpr (is_vector<T>) {
    return value.empty();
  } else {
    return false;
  }
}

// Writes one record's fields in declaration order.
class Writer {
 public:
  template <class T, class C = ValueCodec>
  void required(Key key, const T& value, const C& codec = {}) {
    out_[std::string(key.name)] = codec.write(value);
  }

  template <class T, class C = ValueCodec>
  void defaulted(Key key, const T& value, const C& codec = {}) {
    required(key, value, codec);
  }

  template <class T, class C = ValueCodec>
  void optional(Key key, const T& value, const C& codec = {}) {
    if (!is_absent(value)) out_[std::string(key.name)] = present(value, codec);
  }

  template <class T, class C = ValueCodec>
  void nullable(Key key, const T& value, const C& codec = {}) {
    out_[std::string(key.name)] = is_absent(value) ? OrderedJson(nullptr) : present(value, codec);
  }

  void whole_object(const OrderedJson& value) {
    if (value.is_object()) out_ = value;
  }

  OrderedJson take() { return std::move(out_); }

 private:
  template <class T, class C>
  static OrderedJson present(const T& value, const C& codec) {
    if constexpr (is_optional<T>) {
      return codec.write(*value);
    } else {
      return codec.write(value);
    }
  }

  OrderedJson out_ = OrderedJson::object();
};

// The declared keys of the objects in a document whose records refuse
// duplicates, by key path ("[]" for any element of an array, "{}" for any
// member of an object read as a map).
using KeyPath = std::vector<std::string>;
struct OwnedKeys {
  std::map<KeyPath, std::set<std::string, std::less<>>> by_path;
  std::set<KeyPath> maps;  // where the document holds a map
};

template <class T>
void collect_owned_keys(KeyPath& path, OwnedKeys& out);

class KeyCollector {
 public:
  KeyCollector(KeyPath& path, OwnedKeys& out, bool owns) : path_(path), out_(out), owns_(owns) {}

  template <class T, class C = ValueCodec>
  void required(Key key, T&, const C& = {}) { add<T, C>(key); }
  template <class T, class C = ValueCodec>
  void defaulted(Key key, T&, const C& = {}) { add<T, C>(key); }
  template <class T, class C = ValueCodec>
  void optional(Key key, T&, const C& = {}) { add<T, C>(key); }
  template <class T, class C = ValueCodec>
  void nullable(Key key, T&, const C& = {}) { add<T, C>(key); }
  void whole_object(OrderedJson&) {}

 private:
  template <class T, class C>
  void add(Key key) {
    for (std::string_view name : {key.name, key.alias}) {
      if (name.empty()) continue;
      if (owns_) out_.by_path[path_].emplace(name);
      path_.emplace_back(name);
      // A codec whose value is an object of declared keys names the record
      // declaring them as `record`.
      if constexpr (requires { typename C::record; }) {
        collect_owned_keys<typename C::record>(path_, out_);
      } else {
        collect_owned_keys<T>(path_, out_);
      }
      path_.pop_back();
    }
  }

  KeyPath& path_;
  OwnedKeys& out_;
  bool owns_;
};

template <class T>
void collect_owned_keys(KeyPath& path, OwnedKeys& out) {
  if constexpr (is_optional<T>) {
    collect_owned_keys<typename T::value_type>(path, out);
  } else if constexpr (is_vector<T>) {
    path.emplace_back("[]");
    collect_owned_keys<typename T::value_type>(path, out);
    path.pop_back();
  } else if constexpr (is_string_map<T>) {
    out.maps.insert(path);
    path.emplace_back("{}");
    collect_owned_keys<typename T::mapped_type>(path, out);
    path.pop_back();
  } else if constexpr (DescribedRecord<T>) {
    T record{};
    KeyCollector collector(path, out, T::form.refuses_duplicates);
    T::describe(collector, record);
  }
}

template <class T>
const OwnedKeys& owned_keys() {
  static const OwnedKeys keys = [] {
    KeyPath path;
    OwnedKeys out;
    collect_owned_keys<T>(path, out);
    return out;
  }();
  return keys;
}

// Parses text; a key of `owned` given twice in its object fails.
std::expected<OrderedJson, std::string> parse_json_text(std::string_view text, const OwnedKeys* owned);

// Finds the tag and the value its variant is read from.
std::expected<std::pair<std::size_t, OrderedJson>, std::string> read_tag(const OrderedJson& value,
                                                                        std::string_view record_name,
                                                                        std::string_view tag_key,
                                                                        std::span<const std::string_view> tags);

template <class Variant, std::size_t I = 0>
std::expected<Variant, std::string> read_variant(std::size_t index, const OrderedJson& fields) {
  if constexpr (I + 1 < std::variant_size_v<Variant>) {
    if (index != I) return read_variant<Variant, I + 1>(index, fields);
  }
  using Alternative = std::variant_alternative_t<I, Variant>;
  auto read = read_record<Alternative>(fields, Alternative::form);
  if (!read) return std::unexpected(std::move(read.error()));
  return Variant(std::in_place_index<I>, std::move(*read));
}

}  // namespace record_detail

template <DescribedRecord T>
std::expected<T, std::string> read_record(const OrderedJson& value, const RecordForm& form) {
  record_detail::Reader reader(value, form);
  if (auto shape = reader.shape_error()) return std::unexpected(std::move(*shape));
  T record{};
  T::describe(reader, record);
  if (auto error = reader.finish()) return std::unexpected(std::move(*error));
  return record;
}

template <DescribedRecord T>
OrderedJson write_record(const T& record) {
  record_detail::Writer writer;
  T::describe(writer, record);
  return writer.take();
}

// Reads any supported type. A record words its errors as its form says; any
// other value as `wording` says.
template <class T>
std::expected<T, std::string> read_json(const OrderedJson& value, const Wording& wording = serde_wording) {
  if constexpr (DescribedRecord<T>) {
    return read_record<T>(value, T::form);
  } else {
    T out{};
    if (auto fault = read_value(value, out)) return std::unexpected(wording.fault(*fault));
    return out;
  }
}

// Reads a record from text: the parser's own message for text that is not
// JSON, and "duplicate field `k`" for a declared key given twice in the
// object of a record that refuses duplicates.
//
// A record whose form `streams_text`, or a list of such records, is read one
// key at a time instead (record_stream.hpp): errors in text order, each with
// its position, and nothing but white space after the value.
template <class T>
  requires DescribedRecord<T> || StreamedRecordList<T>
std::expected<T, std::string> read_json_text(std::string_view text) {
  if constexpr (StreamedRecord<T> || StreamedRecordList<T>) {
    JsonTextCursor in(text);
    auto read = read_json_text_at<T>(in);
    if (!read) return read;
    if (auto end = in.expect_end(); !end) return std::unexpected(end.error());
    return read;
  } else {
    auto parsed = record_detail::parse_json_text(text, &record_detail::owned_keys<T>());
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return read_record<T>(*parsed, T::form);
  }
}

// Parses text that holds no record of its own rules (the parser's message on failure).
inline std::expected<OrderedJson, std::string> parse_json_text(std::string_view text) {
  return record_detail::parse_json_text(text, nullptr);
}

template <class T>
OrderedJson write_json(const T& value) {
  return write_value(value);
}

// A record tagged under `tag`: an object holding the tag beside the fields of
// its variant, or in positional form an array with the tag first and the
// variant's fields after it. Tags and variant alternatives come in the same order.
struct TaggedForm {
  std::string_view name;
  std::string_view tag;
  std::span<const std::string_view> tags;
};

template <class Variant>
std::expected<Variant, std::string> read_tagged(const OrderedJson& value, const TaggedForm& form) {
  auto tagged = record_detail::read_tag(value, form.name, form.tag, form.tags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  return record_detail::read_variant<Variant>(tagged->first, tagged->second);
}

}  // namespace ostrel::infra
