#pragma once
// Argument records of the command adapters. Each reads a JSON object by its
// own keys or the positional form (a JSON array of its fields in declaration
// order), as every IPC payload record does.
#include <expected>
#include <optional>
#include <string>

#include "infra/config/request_profile.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_images.hpp"
#include "runtime/stored_chat_session.hpp"
#include "runtime/user_preferences.hpp"
#include "infra/ipc/ipc_json.hpp"

namespace ostrel::main {

// A JSON object passed through as it came (keys in arrival order); any other
// JSON value fails the argument.
struct JsonObjectArgument {
  infra::IpcJson value;

  static std::expected<JsonObjectArgument, std::string> from_payload(const infra::IpcJson& value);
};

// The remote configuration document of `sync_remote_config`: its fields
// `rate_limit`, `env_overrides`, `chat_models`, `multimodal_model`.
struct RequestProfileArgument {
  infra::RequestProfile profile;

  static std::expected<RequestProfileArgument, std::string> from_payload(const infra::IpcJson& value);
};

// The `request` of `save_chat_session`: {`session`: a stored chat}.
struct SaveChatSessionArgument {
  runtime::StoredChatSession session;

  static std::expected<SaveChatSessionArgument, std::string> from_payload(const infra::IpcJson& value);
};

// The `request` of `sync_chat_history`: `session_id`, `session_title`, `messages`.
struct SyncChatHistoryArgument {
  runtime::SyncChatHistoryRequest request;

  static std::expected<SyncChatHistoryArgument, std::string> from_payload(const infra::IpcJson& value);
};

// The `endpoint` of `save_custom_llm_endpoint`: `base_url`, `chat_model`,
// `multimodal_model`, `embedding_model`.
struct CustomLlmEndpointArgument {
  runtime::CustomLlmEndpoint endpoint;

  static std::expected<CustomLlmEndpointArgument, std::string> from_payload(const infra::IpcJson& value);
};

// One element of `images` of `save_pasted_images`: `name`, `mimeType`, `dataBase64`.
struct PastedImageArgument {
  runtime::PastedImageInput image;

  static std::expected<PastedImageArgument, std::string> from_payload(const infra::IpcJson& value);
};

}  // namespace ostrel::main
