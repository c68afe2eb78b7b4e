#pragma once
// Strict reading of stored JSON records: the parser's own message on failure,
// duplicate keys refused in the objects a record owns, and typed field reads
// whose errors name the field.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::runtime {

// The key path of an object inside a document: {} is the top-level object,
// {"custom_llm_endpoint"} the object under that top-level key.
using JsonKeyPath = std::vector<std::string>;

// Parses `text`; a repeated key inside one of the objects at `unique_key_paths`
// is an error ("duplicate field `k`"), repeated keys elsewhere keep the last value.
std::expected<infra::OrderedJson, std::string> parse_json_record(
    std::string_view text, const std::vector<JsonKeyPath>& unique_key_paths = {});

// Field readers for a JSON object. A missing key is "missing field `k`"; a
// value of the wrong type is "invalid type for field `k`: expected ...".
// For the optional readers a null value counts as absent.
std::expected<std::string, std::string> required_string(const infra::OrderedJson& object, std::string_view key);
std::expected<std::uint64_t, std::string> required_u64(const infra::OrderedJson& object, std::string_view key);
std::expected<bool, std::string> required_bool(const infra::OrderedJson& object, std::string_view key);
std::expected<std::optional<std::string>, std::string> optional_string(const infra::OrderedJson& object,
                                                                       std::string_view key);
std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const infra::OrderedJson& object,
                                                                      std::string_view key);
std::expected<std::optional<bool>, std::string> optional_bool(const infra::OrderedJson& object,
                                                              std::string_view key);

std::string invalid_type_error(std::string_view key, std::string_view expected);

}  // namespace ostrel::runtime
