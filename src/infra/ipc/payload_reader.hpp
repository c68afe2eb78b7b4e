#pragma once
// Reading one JSON value as a typed IPC payload argument. Built-in types are
// strict (no number-to-string or float-to-integer conversion); a record type
// reads itself through a static `from_payload(const IpcJson&)` that returns
// std::expected<T, std::string>. Errors are the reader's message, which the
// dispatcher wraps into its invalid-args text.
#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "infra/ipc/ipc_json.hpp"

namespace ostrel::infra {



std::string json_type_description(const IpcJson& value);
std::string invalid_type_message(const IpcJson& value, std::string_view expected);

template <class T>
struct PayloadReader;

template <class T>
concept SelfReadingPayload = requires(const IpcJson& j) {
  { T::from_payload(j) } -> std::same_as<std::expected<T, std::string>>;
};

template <class T>
std::expected<T, std::string> read_payload(const IpcJson& value) {
  if constexpr (SelfReadingPayload<T>) {
    return T::from_payload(value);
  } else {
    return PayloadReader<T>::read(value);
  }
}

template <>
struct PayloadReader<IpcJson> {
  static std::expected<IpcJson, std::string> read(const IpcJson& value) { return value; }
};

template <>
struct PayloadReader<std::string> {
  static std::expected<std::string, std::string> read(const IpcJson& value) {
    if (!value.is_string()) return std::unexpected(invalid_type_message(value, "a string"));
    return value.get<std::string>();
  }
};

template <>
struct PayloadReader<bool> {
  static std::expected<bool, std::string> read(const IpcJson& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type_message(value, "a boolean"));
    return value.get<bool>();
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct PayloadReader<T> {
  static std::expected<T, std::string> read(const IpcJson& value) {
    if (!value.is_number_integer()) return std::unexpected(invalid_type_message(value, "an integer"));
    if constexpr (std::is_unsigned_v<T>) {
      // A value built in code may hold a non-negative number as signed.
      if (value.is_number_unsigned() || value.get<std::int64_t>() >= 0) {
        auto v = value.get<std::uint64_t>();
        if (v <= std::numeric_limits<T>::max()) return static_cast<T>(v);
      }
      return std::unexpected("invalid value: " + value.dump() + ", expected an unsigned integer in range");
    } else {
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected("invalid value: " + value.dump() + ", expected an integer in range");
      }
      auto v = value.get<std::int64_t>();
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
        return std::unexpected("invalid value: " + value.dump() + ", expected an integer in range");
      }
      return static_cast<T>(v);
    }
  }
};

template <>
struct PayloadReader<double> {
  static std::expected<double, std::string> read(const IpcJson& value) {
    if (!value.is_number()) return std::unexpected(invalid_type_message(value, "a number"));
    return value.get<double>();
  }
};

template <class T>
struct PayloadReader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const IpcJson& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = read_payload<T>(value);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct PayloadReader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const IpcJson& value) {
    if (!value.is_array()) return std::unexpected(invalid_type_message(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto element = read_payload<T>(item);
      if (!element) return std::unexpected(element.error());
      out.push_back(std::move(*element));
    }
    return out;
  }
};

template <class T>
struct PayloadReader<std::map<std::string, T>> {
  static std::expected<std::map<std::string, T>, std::string> read(const IpcJson& value) {
    if (!value.is_object()) return std::unexpected(invalid_type_message(value, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, item] : value.items()) {
      auto element = read_payload<T>(item);
      if (!element) return std::unexpected(element.error());
      out.insert_or_assign(key, std::move(*element));
    }
    return out;
  }
};

}  // namespace ostrel::infra
