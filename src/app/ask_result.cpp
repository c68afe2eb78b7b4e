/*
 * The `kind` tag picks which answer alternative is read; a failed read passes its error text on
 * unchanged.
 */
#include "app/ask_result.hpp"

namespace ostrel::app {

std::expected<AskResult, std::string> AskResult::from_payload(const IpcJson& value) {
  auto answer = infra::read_tagged<decltype(AskResult::answer)>(value, {.name = "AskResult", .tag = "kind", .tags = tags});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return AskResult{std::move(*answer)};
}

}  // namespace ostrel::app
