#pragma once
// YAML values as JSON values, read by the YAML 1.2 core schema: an unquoted
// scalar that spells null, a boolean or a number is that kind; a quoted or
// tagged scalar, and every other unquoted one, is a string.
#include <expected>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// Whether the node is a scalar that counts as a string.
bool is_yaml_string(const YAML::Node& node);
// Whether an unquoted scalar of this text counts as a string.
bool is_plain_yaml_string(std::string_view text);

// Mappings become objects (keys are the key scalars' texts; a key that is not
// a scalar is an error), sequences arrays, scalars their kind. The error says
// what has no JSON form: a key that is not a scalar, an infinite or not-a-number
// float, or a value nested deeper than max_json_depth (aliases
// included) or holding more than 100000 values once aliases are expanded.
std::expected<infra::Json, std::string> yaml_to_json(const YAML::Node& node);

}  // namespace ostrel::infra
