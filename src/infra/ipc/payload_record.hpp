#pragma once
// Reading and writing the records that cross the IPC boundary.
//
// Reading: a record comes as a JSON object (keys it does not declare are
// skipped, a null optional value means absent) or in positional form, a JSON
// array holding exactly one value per declared field in declaration order.
// The first fault ends reading and its message is the result; no partial
// record is ever handed out.
//
// Writing: one JSON object with the keys in declaration order; each record
// decides per key whether an absent value is left out or written as null.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "infra/ipc/ipc_json.hpp"
#include "infra/ipc/payload_reader.hpp"

namespace ostrel::infra {


std::string missing_field_message(std::string_view key);
// "unknown variant `x`, expected `a`" / "... expected `a` or `b`" / "... expected one of `a`, `b`, `c`".
std::string unknown_variant_message(std::string_view value, std::span<const std::string_view> names);

// An enumeration written as a JSON string. Each enumeration of the payloads
// specialises this with its type name and its spellings in declaration order.
template <class E>
struct EnumSpelling;

template <class E>
concept PayloadEnum = std::is_enum_v<E> && requires {
  { EnumSpelling<E>::type_name } -> std::convertible_to<std::string_view>;
  EnumSpelling<E>::names.size();
};

template <PayloadEnum E>
std::string_view enum_name(E value) {
  return EnumSpelling<E>::names[static_cast<std::size_t>(value)];
}

// Accepts a string naming a value exactly (letter case included) or an object
// with exactly one key naming the value and holding null.
std::expected<std::size_t, std::string> read_enum_index(const IpcJson& value, std::string_view type_name,
                                                        std::span<const std::string_view> names);

// Reads one record's fields. The i-th read call takes the i-th declared field,
// so the calls must follow declaration order; in positional form that is what
// finds each value, and `finish` checks that the array held exactly as many
// values as there were calls.
class RecordReader {
 public:
  RecordReader(const IpcJson& value, std::string_view record_name);

  // A missing key fails the record.
  template <class T>
  void required(std::string_view key, T& out) {
    const IpcJson* value = next(key);
    if (!value) {
      note_missing(key);
      return;
    }
    read_into(*value, out);
  }

  // A missing key or null both mean absent.
  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    const IpcJson* value = next(key);
    if (!value || value->is_null()) {
      out.reset();
      return;
    }
    T read{};
    if (read_into(*value, read)) out = std::move(read);
  }

  // A missing key keeps the default already in `out`; null is read as a value
  // of the field's type and so fails unless that type accepts null.
  template <class T>
  void defaulted(std::string_view key, T& out) {
    const IpcJson* value = next(key);
    if (value) read_into(*value, out);
  }

  template <class T>
  std::expected<T, std::string> finish(T record) {
    if (auto error = failure()) return std::unexpected(std::move(*error));
    return record;
  }

 private:
  const IpcJson* next(std::string_view key);
  void note_missing(std::string_view key);
  std::optional<std::string> failure() const;

  template <class T>
  bool read_into(const IpcJson& value, T& out) {
    if (value_error_ || shape_error_) return false;
    auto read = infra::read_payload<T>(value);
    if (!read) {
      value_error_ = std::move(read.error());
      return false;
    }
    out = std::move(*read);
    return true;
  }

  const IpcJson& source_;
  std::string record_name_;
  std::size_t fields_seen_ = 0;
  std::optional<std::string> shape_error_;
  std::optional<std::string> value_error_;
  std::optional<std::string> missing_error_;
};

// A tagged record: the tag under `kind`, the variant's own fields beside it,
// or in positional form the tag first and then the variant's fields.
struct TaggedFields {
  std::size_t variant = 0;  // index into the accepted tags
  IpcJson fields;           // what the variant record is read from
};

std::expected<TaggedFields, std::string> read_tag(const IpcJson& value, std::string_view record_name,
                                                  std::span<const std::string_view> tags);

// Writing helpers. `payload_value` turns a field into its JSON form: records
// through their `to_payload`, enumerations by name, lists element by element.
template <class T>
IpcJson payload_value(const T& value);

template <class T>
IpcJson payload_value(const std::vector<T>& values) {
  IpcJson array = IpcJson::array();
  for (const auto& value : values) array.push_back(payload_value(value));
  return array;
}

template <class T>
IpcJson payload_value(const T& value) {
  if constexpr (PayloadEnum<T>) {
    return IpcJson(std::string(enum_name(value)));
  } else if constexpr (requires { to_payload(value); }) {
    return to_payload(value);
  } else {
    return IpcJson(value);
  }
}

// Writes `key` only when the value is present.
template <class T>
void put_if_present(IpcJson& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = payload_value(*value);
}

// Writes `key` always, as null when the value is absent.
template <class T>
void put_or_null(IpcJson& object, std::string_view key, const std::optional<T>& value) {
  object[std::string(key)] = infra::json_or_null(value, [](const T& present) { return payload_value(present); });
}

}  // namespace ostrel::infra

namespace ostrel::infra {

template <class E>
  requires PayloadEnum<E>
struct PayloadReader<E> {
  static std::expected<E, std::string> read(const IpcJson& value) {
    auto index = read_enum_index(value, EnumSpelling<E>::type_name, EnumSpelling<E>::names);
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
  }
};

}  // namespace ostrel::infra
