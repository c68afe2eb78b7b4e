#pragma once
// JSON conventions: `Json` keeps object keys sorted, `OrderedJson` keeps them
// in insertion order (declared record order, or the order a passed-through
// value arrived in). Dumping never throws: invalid UTF-8 becomes U+FFFD.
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

}  // namespace ostrel::infra
