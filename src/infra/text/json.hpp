#pragma once
// JSON conventions: `Json` keeps object keys sorted, `OrderedJson` keeps them
// in insertion order (declared record order, or the order a passed-through
// value arrived in). Dumping never throws: invalid UTF-8 becomes U+FFFD.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel::infra {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// indent < 0 gives the compact form.
std::string json_dump(const Json& value, int indent = -1);
std::string json_dump(const OrderedJson& value, int indent = -1);

// Strict parse of one JSON value; nullopt on any error.
std::optional<Json> json_parse(std::string_view text);
std::optional<OrderedJson> ordered_json_parse(std::string_view text);

// An optional field as JSON: null when absent, else the value, passed through
// `to_json` first when one is given.
template <class T, class ToJson = std::identity>
OrderedJson json_or_null(const std::optional<T>& value, ToJson to_json = {}) {
  return value ? OrderedJson(std::invoke(to_json, *value)) : OrderedJson(nullptr);
}

}  // namespace ostrel::infra
