#pragma once
// A tool offered to the model: its name, what it does, and the JSON schema of its input.
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::llm {

struct ToolDefinition {
  std::string name;
  std::string description;
  infra::Json input_schema = infra::Json::object();
  bool operator==(const ToolDefinition&) const = default;
};

}  // namespace ostrel::llm
