#pragma once
// The user's answer to a question, as the interface sends it back
// (`submit_ask_response`, argument "result"). Tagged under `kind`.
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/payload.hpp"

namespace ostrel::app {

struct AskSelected {
  std::string value;

  static constexpr infra::RecordForm form{.name = "AskResult::Selected", .positional = true};
  static void describe(auto& f, auto& r) { f.required("value", r.value); }
};

struct AskSelectedMany {
  std::vector<std::string> value;

  static constexpr infra::RecordForm form{.name = "AskResult::SelectedMany", .positional = true};
  static void describe(auto& f, auto& r) { f.required("value", r.value); }
};

struct AskFreeText {
  std::string value;

  static constexpr infra::RecordForm form{.name = "AskResult::FreeText", .positional = true};
  static void describe(auto& f, auto& r) { f.required("value", r.value); }
};

// Nothing to read; in positional form only the tag may be sent.
struct AskCancelled {
  static constexpr infra::RecordForm form{.name = "AskResult::Cancelled", .positional = true};
  static void describe(auto&, auto&) {}
};

struct AskResult {
  std::variant<AskSelected, AskSelectedMany, AskFreeText, AskCancelled> answer;

  static constexpr std::array<std::string_view, 4> tags{"selected", "selected_many", "free_text", "cancelled"};
  static std::expected<AskResult, std::string> from_payload(const IpcJson& value);
};

}  // namespace ostrel::app
