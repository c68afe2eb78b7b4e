#pragma once
// One tool offered to the model, as the stream loops and the schema
// normalisation read it; they never change the caller's copy.
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::llm {

struct ToolDefinition {
  std::string name;
  std::string description;
  infra::Json input_schema;
  bool operator==(const ToolDefinition&) const = default;
};

}  // namespace ostrel::llm
