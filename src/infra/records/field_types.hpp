#pragma once
// How each field type is read from and written to JSON. Reading is strict:
// no number-to-string or float-to-integer conversion; a fault says what was
// wanted and the record words it (record_form.hpp).
//
// Supported: std::string, bool, integers (range-checked), double, OrderedJson
// and Json (any value), std::filesystem::path (as text), std::optional<T> and
// BoxedOptional<T> (null is none), std::vector<T>, std::map<std::string, T>, enumerations with
// an EnumSpelling, described records (record.hpp) and types that read
// themselves through `static std::expected<T, std::string> from_payload(const OrderedJson&)`.
//
// A field may name a codec of its own instead: an object with
// `std::optional<Fault> read(const OrderedJson&, T&) const` and
// `OrderedJson write(const T&) const` (and, in a record the interface reads,
// the TypeScript type of what it writes: `typescript`, record_typescript.hpp).
// For an `optional` or `nullable` field of an optional type, T is the type inside.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "infra/records/boxed_optional.hpp"
#include "infra/records/record_form.hpp"

namespace ostrel::infra {

template <class T>
concept DescribedRecord = requires {
  { T::form } -> std::convertible_to<RecordForm>;
};

template <class T>
concept SelfReading = requires(const OrderedJson& j) {
  { T::from_payload(j) } -> std::same_as<std::expected<T, std::string>>;
};

template <DescribedRecord T>
std::expected<T, std::string> read_record(const OrderedJson& value, const RecordForm& form);
template <DescribedRecord T>
OrderedJson write_record(const T& record);

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<BoxedOptional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class T>
inline constexpr bool is_optional = IsOptional<T>::value;
template <class T>
inline constexpr bool is_vector = IsVector<T>::value;
template <class T>
inline constexpr bool is_string_map = IsStringMap<T>::value;

template <class T>
constexpr Fault::Want want_of() {
  using Want = Fault::Want;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) return Want::string;
  else if constexpr (std::is_same_v<T, bool>) return Want::boolean;
  else if constexpr (std::is_integral_v<T>) return Want::integer;
  else if constexpr (std::is_floating_point_v<T>) return Want::number;
  else if constexpr (is_vector<T>) return Want::list;
  else if constexpr (is_string_map<T>) return Want::map;
  else if constexpr (SpelledEnum<T>) return Want::variant;
  else return Want::other;
}

inline Fault wrong_type(const OrderedJson& found, Fault::Want want) {
  return Fault{.kind = Fault::Kind::wrong_type, .want = want, .found = &found};
}

}  // namespace record_detail

template <class T>
std::optional<Fault> read_value(const OrderedJson& json, T& out);
template <class T>
OrderedJson write_value(const T& value);

// The codec a field has when it names none.
struct ValueCodec {
  template <class T>
  std::optional<Fault> read(const OrderedJson& json, T& out) const { return read_value(json, out); }
  template <class T>
  OrderedJson write(const T& value) const { return write_value(value); }
};

// The default codec, with the field's own words for what it accepts in one
// kind of fault of its value (not of an element of it).
struct Worded {
  Fault::Kind kind;
  std::string_view words;

  template <class T>
  std::optional<Fault> read(const OrderedJson& json, T& out) const {
    auto fault = read_value(json, out);
    if (fault && fault->kind == kind && !fault->in_element) fault->words = words;
    return fault;
  }
  template <class T>
  OrderedJson write(const T& value) const { return write_value(value); }
};

// A JSON value that must be an object (Json or OrderedJson); a value that is
// not an object is written as {}.
struct JsonObjectCodec {
  static constexpr std::string_view typescript = "Record<string, JsonValue>";
  template <class J>
  std::optional<Fault> read(const OrderedJson& json, J& out) const {
    if (!json.is_object()) return record_detail::wrong_type(json, Fault::Want::object);
    out = J(json);
    return std::nullopt;
  }
  template <class J>
  OrderedJson write(const J& value) const { return value.is_object() ? OrderedJson(value) : OrderedJson::object(); }
};
inline constexpr JsonObjectCodec json_object;

// A JSON value that must be an array.
struct JsonArrayCodec {
  static constexpr std::string_view typescript = "JsonValue[]";
  std::optional<Fault> read(const OrderedJson& json, OrderedJson& out) const {
    if (!json.is_array()) return record_detail::wrong_type(json, Fault::Want::array);
    out = json;
    return std::nullopt;
  }
  OrderedJson write(const OrderedJson& value) const { return value; }
};
inline constexpr JsonArrayCodec json_array;

template <class T>
std::optional<Fault> read_value(const OrderedJson& json, T& out) {
  using namespace record_detail;
  using Want = Fault::Want;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!json.is_string()) return wrong_type(json, Want::string);
    out = json.get<std::string>();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    if (!json.is_string()) return wrong_type(json, Want::string);
    out = json.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!json.is_boolean()) return wrong_type(json, Want::boolean);
    out = json.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    Fault fault = wrong_type(json, Want::integer);
    fault.bits = std::numeric_limits<T>::digits + (std::is_signed_v<T> ? 1 : 0);
    fault.is_signed = std::is_signed_v<T>;
    if (!json.is_number_integer()) return fault;
    // A value built in code may hold a non-negative number as signed.
    if (json.is_number_unsigned() || json.get<std::int64_t>() >= 0) {
      auto v = json.get<std::uint64_t>();
      fault.kind = Fault::Kind::above_range;
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fault;
      out = static_cast<T>(v);
    } else {
      auto v = json.get<std::int64_t>();
      fault.kind = Fault::Kind::below_range;
      if (std::is_unsigned_v<T> || v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return fault;
      out = static_cast<T>(v);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!json.is_number()) return wrong_type(json, Want::number);
    out = json.get<T>();
  } else if constexpr (std::is_same_v<T, OrderedJson> || std::is_same_v<T, Json>) {
    out = T(json);
  } else if constexpr (is_optional<T>) {
    if (json.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type inner{};
    if (auto fault = read_value(json, inner)) return fault;
    out = std::move(inner);
  } else if constexpr (is_vector<T>) {
    using Element = typename T::value_type;
    if (!json.is_array()) {
      Fault fault = wrong_type(json, Want::list);
      fault.element = want_of<Element>();
      return fault;
    }
    T read;
    read.reserve(json.size());
    for (const auto& item : json) {
      Element element{};
      if (auto fault = read_value(item, element)) {
        fault->in_element = true;
        return fault;
      }
      read.push_back(std::move(element));
    }
    out = std::move(read);
  } else if constexpr (is_string_map<T>) {
    if (!json.is_object()) return wrong_type(json, Want::map);
    T read;
    for (auto it = json.begin(); it != json.end(); ++it) {
      typename T::mapped_type element{};
      if (auto fault = read_value(it.value(), element)) {
        fault->in_element = true;
        return fault;
      }
      read.insert_or_assign(it.key(), std::move(element));
    }
    out = std::move(read);
  } else if constexpr (SpelledEnum<T>) {
    const auto& names = EnumSpelling<T>::names;
    Fault fault{.kind = Fault::Kind::not_a_variant, .want = Want::variant, .found = &json,
                .type_name = EnumSpelling<T>::type_name, .names = names};
    std::string_view name;
    if (json.is_string()) {
      name = json.get_ref<const std::string&>();
    } else if (json.is_object() && json.size() == 1) {
      name = json.begin().key();
    } else {
      return fault;
    }
    fault.kind = Fault::Kind::unknown_variant;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != name) continue;
      if (json.is_object() && !json.begin().value().is_null()) {
        fault.kind = Fault::Kind::not_a_variant;
        return fault;
      }
      out = static_cast<T>(i);
      return std::nullopt;
    }
    return fault;
  } else if constexpr (DescribedRecord<T>) {
    auto read = read_record<T>(json, T::form);
    if (!read) return Fault{.kind = Fault::Kind::nested, .found = &json, .text = std::move(read.error())};
    out = std::move(*read);
  } else if constexpr (SelfReading<T>) {
    auto read = T::from_payload(json);
    if (!read) return Fault{.kind = Fault::Kind::nested, .found = &json, .text = std::move(read.error())};
    out = std::move(*read);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this field type; give the field a codec");
  }
  return std::nullopt;
}

template <class T>
OrderedJson write_value(const T& value) {
  using namespace record_detail;
  if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return value.native();
  } else if constexpr (std::is_floating_point_v<T>) {
    // JSON has no NaN nor infinity.
    return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
  } else if constexpr (is_optional<T>) {
    return value ? write_value(*value) : OrderedJson(nullptr);
  } else if constexpr (is_vector<T>) {
    OrderedJson array = OrderedJson::array();
    for (const auto& item : value) array.push_back(write_value(item));
    return array;
  } else if constexpr (is_string_map<T>) {
    // The map's keys are unique, so each member is appended without the
    // ordered object's search for an equal key (quadratic over a large map).
    OrderedJson object = OrderedJson::object();
    auto& members = object.get_ref<OrderedJson::object_t&>();
    members.reserve(value.size());
    for (const auto& [key, item] : value) members.emplace_back(key, write_value(item));
    return object;
  } else if constexpr (SpelledEnum<T>) {
    return std::string(enum_name(value));
  } else if constexpr (DescribedRecord<T>) {
    return write_record(value);
  } else {
    static_assert(std::is_constructible_v<OrderedJson, const T&>, "no JSON writing for this field type");
    return OrderedJson(value);
  }
}

}  // namespace ostrel::infra
