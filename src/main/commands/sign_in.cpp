// The browser sign-in and the token commands. The listener and the token
// requests live in runtime/oauth_loopback; a code exchange or a refresh here
// keeps the access credential in memory, as the interface's key sync does.
#include <optional>
#include <string>

#include "chat/chat_manager.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "mcp/mcp_servers/mcp_credential_sync.hpp"
#include "runtime/oauth_loopback/loopback_http.hpp"
#include "runtime/oauth_loopback/oauth_loopback_state.hpp"

namespace ostrel::main {
namespace {

// The sink holds the application by reference, so the handle must outlive every copy of it,
// including one kept by a sign-in that is still waiting after its command has answered.
runtime::OAuthEventSink result_sink(shell::AppHandle& app) {
  return [&app](const infra::OrderedJson& payload) { app.events.emit(runtime::oauth_result_event, IpcJson(payload)); };
}

// Keeps the response's access credential and answers the response.
CommandResult store_token(const chat::ChatManager& manager,
                          std::expected<runtime::OAuthTokenResponse, std::string> token) {
  // A failed exchange or refresh ends here, before anything is stored, so the credential already
  // in memory stays as it was.
  if (!token) return std::unexpected(std::move(token.error()));
  // The credential is stored before the response is answered. When storing fails the caller gets
  // the error and no tokens, so a success answer means the core holds the new credential too.
  if (auto synced = mcp::sync_quillop_access_key_impl(token->access_credential()); !synced)
    return std::unexpected(synced.error());
  // Comes after the sync, so a title service made from here on finds the new credential in place.
  manager.clear_session_title_llm_service();
  return IpcJson(token->to_json());
}

}  // namespace

void register_sign_in_commands(CommandTable& table) {
  table.add("start_oauth_loopback_login", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<runtime::OAuthLoopbackState>("oauthState"));
    OSTREL_TRY(language, args.optional<std::string>("uiLanguage"));
    // Returns once the sign-in has started; its outcome travels later through the sink as the
    // result event, not in this answer.
    auto started = runtime::start_oauth_loopback_login_impl(state, result_sink(args.app()), language);
    if (!started) return std::unexpected(std::move(started.error()));
    return IpcJson(started->to_json());
  });
  table.add("cancel_oauth_loopback_login", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<runtime::OAuthLoopbackState>("oauthState"));
    // Cancelling gets a sink of its own that emits the same event as the one given at the start.
    if (auto cancelled = runtime::cancel_oauth_loopback_login_impl(*state, result_sink(args.app())); !cancelled)
      return std::unexpected(cancelled.error());
    return IpcJson(nullptr);
  });
  table.add("exchange_oauth_code", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(code, args.required<std::string>("code"));
    // OAuth wants the redirect address of the exchange to equal the one the sign-in used, so it
    // comes from the shared function and not from the caller. The stop token lets a cancelled
    // command reach the running request.
    return store_token(*manager, runtime::exchange_oauth_code_with_redirect_uri_impl(
                                     code, runtime::oauth_loopback_redirect_uri(), std::nullopt, args.stop_token()));
  });
  table.add("refresh_oauth_token", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(refresh_token, args.required<std::string>("refreshToken"));
    // Goes through the same storing step as the exchange, so a refreshed credential replaces the
    // one in memory before the interface sees it.
    return store_token(*manager, runtime::refresh_oauth_token_impl(refresh_token, args.stop_token()));
  });
}

}  // namespace ostrel::main
