#pragma once
// Argument records of the command adapters. Each reads a JSON object by its
// own keys or the positional form (a JSON array of its fields in declaration
// order), as every IPC payload record does (infra/records/record.hpp).
#include <expected>
#include <optional>
#include <string>

#include "infra/config/request_profile.hpp"
#include "infra/ipc/ipc_json.hpp"
#include "infra/records/record.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_images.hpp"
#include "runtime/stored_chat_session.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::main {

// A JSON object passed through as it came (keys in arrival order); any other
// JSON value fails the argument.
struct JsonObjectArgument {
  infra::IpcJson value;

  static std::expected<JsonObjectArgument, std::string> from_payload(const infra::IpcJson& value);
};

// The remote configuration document of `sync_remote_config`, read by the
// rules of its file (infra::RequestProfile).
struct RequestProfileArgument {
  infra::RequestProfile profile;

  static std::expected<RequestProfileArgument, std::string> from_payload(const infra::IpcJson& value);
};

// The `request` of `save_chat_session`: {`session`: a stored chat}.
struct SaveChatSessionArgument {
  runtime::StoredChatSession session;

  static constexpr infra::RecordForm form{.name = "SaveChatSessionRequest", .positional = true};
  static void describe(auto& f, auto& r) { f.required("session", r.session); }
};

// The `request` of `sync_chat_history`.
struct SyncChatHistoryArgument {
  runtime::SyncChatHistoryRequest request;

  static constexpr infra::RecordForm form{.name = "SyncChatHistoryRequest", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("session_id", r.request.session_id);
    f.optional("session_title", r.request.session_title);
    f.required("messages", r.request.messages);
  }
};

// The `endpoint` of `save_custom_llm_endpoint`: the preferences' record,
// read with the IPC texts and the positional form.
struct CustomLlmEndpointArgument {
  runtime::CustomLlmEndpoint endpoint;

  static std::expected<CustomLlmEndpointArgument, std::string> from_payload(const infra::IpcJson& value);
};

// One element of `images` of `save_pasted_images`.
struct PastedImageArgument {
  runtime::PastedImageInput image;

  static constexpr infra::RecordForm form{.name = "PastedImageInput", .positional = true};
  static void describe(auto& f, auto& r) {
    f.optional("name", r.image.name);
    f.required("mimeType", r.image.mime_type);
    f.required("dataBase64", r.image.data_base64);
  }
};

}  // namespace ostrel::main
