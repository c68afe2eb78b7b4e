#include "main/commands/command_records.hpp"

#include <array>
#include <string_view>

#include "infra/ipc/payload_record.hpp"
#include "infra/ipc/payload_reader.hpp"

namespace ostrel::main {
namespace {

using infra::IpcJson;

struct ChatHistoryMessageArgument {
  runtime::ChatHistoryMessage message;

  static std::expected<ChatHistoryMessageArgument, std::string> from_payload(const IpcJson& value) {
    infra::RecordReader reader(value, "ChatHistoryMessage");
    ChatHistoryMessageArgument out;
    reader.required("role", out.message.role);
    reader.required("content", out.message.content);
    return reader.finish(std::move(out));
  }
};

}  // namespace

std::expected<JsonObjectArgument, std::string> JsonObjectArgument::from_payload(const IpcJson& value) {
  if (!value.is_object()) return std::unexpected(infra::invalid_type_message(value, "a map"));
  return JsonObjectArgument{value};
}

// The document keeps the reading rules of the request profile file; only the
// positional form is turned into an object first.
std::expected<RequestProfileArgument, std::string> RequestProfileArgument::from_payload(const IpcJson& value) {
  IpcJson object = value;
  if (!value.is_object()) {
    infra::RecordReader reader(value, "RequestProfile");
    object = IpcJson::object();
    for (std::string_view key : {"rate_limit", "env_overrides", "chat_models", "multimodal_model"}) {
      std::optional<IpcJson> field;
      reader.optional(key, field);
      if (field) object[std::string(key)] = std::move(*field);
    }
    auto done = reader.finish(0);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  auto profile = infra::request_profile_from_json(infra::Json(object));
  if (!profile) return std::unexpected(std::move(profile.error()));
  return RequestProfileArgument{std::move(*profile)};
}

std::expected<SaveChatSessionArgument, std::string> SaveChatSessionArgument::from_payload(const IpcJson& value) {
  infra::RecordReader reader(value, "SaveChatSessionRequest");
  IpcJson session;
  reader.required("session", session);
  auto read = reader.finish(std::move(session));
  if (!read) return std::unexpected(std::move(read.error()));
  auto chat = runtime::stored_chat_session_from_json(*read);
  if (!chat) return std::unexpected(std::move(chat.error()));
  return SaveChatSessionArgument{std::move(*chat)};
}

std::expected<SyncChatHistoryArgument, std::string> SyncChatHistoryArgument::from_payload(const IpcJson& value) {
  infra::RecordReader reader(value, "SyncChatHistoryRequest");
  SyncChatHistoryArgument out;
  std::vector<ChatHistoryMessageArgument> messages;
  reader.required("session_id", out.request.session_id);
  reader.optional("session_title", out.request.session_title);
  reader.required("messages", messages);
  for (auto& message : messages) out.request.messages.push_back(std::move(message.message));
  return reader.finish(std::move(out));
}

std::expected<CustomLlmEndpointArgument, std::string> CustomLlmEndpointArgument::from_payload(const IpcJson& value) {
  infra::RecordReader reader(value, "CustomLlmEndpoint");
  CustomLlmEndpointArgument out;
  reader.required("base_url", out.endpoint.base_url);
  reader.optional("chat_model", out.endpoint.chat_model);
  reader.optional("multimodal_model", out.endpoint.multimodal_model);
  reader.optional("embedding_model", out.endpoint.embedding_model);
  return reader.finish(std::move(out));
}

std::expected<PastedImageArgument, std::string> PastedImageArgument::from_payload(const IpcJson& value) {
  infra::RecordReader reader(value, "PastedImageInput");
  PastedImageArgument out;
  reader.optional("name", out.image.name);
  reader.required("mimeType", out.image.mime_type);
  reader.required("dataBase64", out.image.data_base64);
  return reader.finish(std::move(out));
}

}  // namespace ostrel::main
