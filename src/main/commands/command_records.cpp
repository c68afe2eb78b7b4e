#include "main/commands/command_records.hpp"

namespace ostrel::main {

using infra::IpcJson;

std::expected<JsonObjectArgument, std::string> JsonObjectArgument::from_payload(const IpcJson& value) {
  if (!value.is_object()) return std::unexpected(infra::invalid_type_text(value, "a map"));
  return JsonObjectArgument{value};
}

// The document's objects are held sorted, so it is read in that order (an
// error showing an object shows it sorted, as the file's reader does).
std::expected<RequestProfileArgument, std::string> RequestProfileArgument::from_payload(const IpcJson& value) {
  auto profile = infra::read_json<infra::RequestProfile>(IpcJson(infra::Json(value)));
  if (!profile) return std::unexpected(std::move(profile.error()));
  return RequestProfileArgument{std::move(*profile)};
}

std::expected<CustomLlmEndpointArgument, std::string> CustomLlmEndpointArgument::from_payload(const IpcJson& value) {
  static constexpr infra::RecordForm ipc_form{.name = "CustomLlmEndpoint", .positional = true};
  auto endpoint = infra::read_record<runtime::CustomLlmEndpoint>(value, ipc_form);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  return CustomLlmEndpointArgument{std::move(*endpoint)};
}

}  // namespace ostrel::main
