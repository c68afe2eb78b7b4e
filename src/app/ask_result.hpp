#pragma once
// The user's answer to a question, as the interface sends it back
// (`submit_ask_response`, argument "result"). Tagged under `kind`.
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "infra/ipc/payload_record.hpp"

namespace ostrel::app {

using infra::IpcJson;

struct AskSelected {
  std::string value;
};

struct AskSelectedMany {
  std::vector<std::string> value;
};

struct AskFreeText {
  std::string value;
};

struct AskCancelled {};

struct AskResult {
  // "selected", "selected_many", "free_text", "cancelled", in this order.
  std::variant<AskSelected, AskSelectedMany, AskFreeText, AskCancelled> answer;

  static std::expected<AskResult, std::string> from_payload(const IpcJson& value);
};

}  // namespace ostrel::app
