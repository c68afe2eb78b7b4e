#include "chat/mcp/mcp_tool.hpp"

#include <fmt/format.h>

#include "mcp/mcp_install/mcp_approval_proposals.hpp"
#include "mcp/mcp_install/mcp_chat_install_request.hpp"
#include "mcp/mcp_install/mcp_inline_code.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_servers/mcp_server_rows.hpp"
#include "runtime/session_access.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using Outcome = std::expected<Json, std::string>;

constexpr std::string_view install_message =
    "Installed MCP server configuration. Its tools will be available on the next chat turn.";
constexpr std::string_view refresh_all_message =
    "Refreshed MCP server tool snapshots. Any tool availability changes will appear on the next chat turn.";
constexpr std::string_view availability_message =
    "Updated MCP server availability. The tool registry will reflect this on the next chat turn.";
constexpr std::string_view delete_message =
    "Deleted the MCP server. The updated tool registry will be reflected on the next chat turn.";

Json rows_json(const mcp::McpServerRows& rows) { return mcp::sidebar_mcp_server_rows_json(rows); }

void invalidate_caches(const ChatToolCall& call, std::optional<std::string_view> server_name) {
  runtime::invalidate_mcp_runtime_caches(*call.manager.sessions, server_name);
}

// Runs `change` once the user approved; a declined change answers with the
// declined-approval payload and changes nothing. `person_only`: neither the
// full-access mode nor the review may answer for the person.
Outcome with_approval(const ChatToolCall& call, std::string_view action, mcp::McpApproval approval,
                      const std::function<Outcome()>& change, bool person_only = false) {
  const Json proposal = approval.proposal;
  const std::string approval_id = fmt::format("{}::mcp::{}", call.tool_call_id, action);
  auto approved = person_only
                      ? request_person_approval_response(call.app, call.manager,
                                                         {.request_id = call.request_id,
                                                          .tool_call_id = approval_id,
                                                          .tool_name = "mcp",
                                                          .question = approval.question,
                                                          .proposal = approval.proposal})
                      : request_mcp_mutation_approval(std::move(approval.question), approval.proposal, call, action);
  if (!approved) return std::unexpected(std::move(approved.error()));
  if (!*approved) return approval_rejected_payload(action, proposal);
  return change();
}

Outcome list_servers() {
  auto rows = mcp::sidebar_list_mcp_servers_impl();
  if (!rows) return std::unexpected(std::move(rows.error()));
  return Json{{"action", "list_servers"}, {"servers", rows_json(*rows)}, {"success", true}};
}

Outcome install(const Json& raw, const mcp::McpToolArgs& args, const ChatToolCall& call) {
  if (auto ready = ensure_working_location_selected_for_mutation(call.manager, call.session_id, call.request_id,
                                                                 call.tool_call_id, "Install MCP server");
      !ready)
    return std::unexpected(std::move(ready.error()));
  auto request = mcp::build_chat_mcp_install_request(raw, args);
  if (!request) return std::unexpected(std::move(request.error()));
  auto manager = mcp::McpServerManager::create();
  if (!manager) return std::unexpected("Failed to initialize MCP server manager: " + manager.error());
  for (const auto& server : manager->list_servers().value_or(std::vector<mcp::McpServerInfo>{}))
    if (infra::equals_ignore_ascii_case(server.name, request->name))
      return std::unexpected(llm::structured_runtime_error_with_extra(
          "MCP_CHAT_CONFIG_EDIT_UNSUPPORTED",
          fmt::format("MCP server '{}' already exists. Chat v1 does not support MCP config edits.", request->name),
          "Use mcp action='enable' if the server is disabled, or use sidebar/integrations to change its "
          "configuration."));

  // A server that is a shell or interpreter handed code runs that text at
  // every start: only the person may let it in.
  const auto* stdio = std::get_if<mcp::McpStdioInstall>(&request->transport);
  const bool inline_code = stdio && stdio->launcher == mcp::McpStdioLauncher::command && stdio->command &&
                           mcp::stdio_command_runs_inline_code(*stdio->command, stdio->args);
  return with_approval(
      call, "install", mcp::build_mcp_install_approval(*request),
      [&]() -> Outcome {
        auto row = mcp::sidebar_install_mcp_server_impl(*request, mcp::application_call_environment(), call.stop);
        if (!row) return std::unexpected(std::move(row.error()));
        // The registry may have adopted the name the server reports about itself.
        invalidate_caches(call, row->name);
        return with_next_turn_activation(Json{{"server", mcp::sidebar_mcp_server_item_json(*row)}}, "install",
                                         install_message);
      },
      inline_code);
}

Outcome refresh(const mcp::McpToolArgs& args, const ChatToolCall& call) {
  if (auto ready = ensure_working_location_selected_for_mutation(call.manager, call.session_id, call.request_id,
                                                                 call.tool_call_id, "Refresh MCP server tool snapshot");
      !ready)
    return std::unexpected(std::move(ready.error()));
  std::optional<std::string> name;
  if (args.name) {
    auto normalised = mcp::normalize_chat_mcp_server_name(*args.name);
    if (!normalised) return std::unexpected(std::move(normalised.error()));
    name = std::move(*normalised);
  }
  return with_approval(call, "refresh", mcp::build_mcp_lifecycle_approval("refresh", name), [&]() -> Outcome {
    if (!name) {
      auto rows = mcp::sidebar_refresh_mcp_servers_impl(mcp::application_call_environment(), call.stop);
      if (!rows) return std::unexpected(std::move(rows.error()));
      invalidate_caches(call, std::nullopt);
      return with_next_turn_activation(Json{{"servers", rows_json(*rows)}}, "refresh", refresh_all_message);
    }
    auto row = mcp::sidebar_refresh_mcp_server_impl(*name, mcp::application_call_environment(), call.stop);
    if (!row) return std::unexpected(std::move(row.error()));
    invalidate_caches(call, *name);
    return with_next_turn_activation(
        Json{{"server", mcp::sidebar_mcp_server_item_json(*row)}}, "refresh",
        fmt::format("Refreshed MCP server '{}' tool snapshot. Any tool availability changes will appear on the next "
                    "chat turn.",
                    *name));
  });
}

Outcome set_enabled(const std::string& action, const mcp::McpToolArgs& args, const ChatToolCall& call) {
  if (auto ready = ensure_working_location_selected_for_mutation(call.manager, call.session_id, call.request_id,
                                                                 call.tool_call_id, "Update MCP server availability");
      !ready)
    return std::unexpected(std::move(ready.error()));
  if (!args.name) return std::unexpected(fmt::format("mcp.{} requires 'name'", action));
  auto name = mcp::normalize_chat_mcp_server_name(*args.name);
  if (!name) return std::unexpected(std::move(name.error()));
  return with_approval(call, action, mcp::build_mcp_lifecycle_approval(action, *name), [&]() -> Outcome {
    auto row = mcp::sidebar_set_mcp_server_enabled_impl(*name, action == "enable", mcp::application_call_environment(), call.stop);
    if (!row) return std::unexpected(std::move(row.error()));
    invalidate_caches(call, *name);
    return with_next_turn_activation(Json{{"server", mcp::sidebar_mcp_server_item_json(*row)}}, action,
                                     availability_message);
  });
}

Outcome remove(const mcp::McpToolArgs& args, const ChatToolCall& call) {
  if (auto ready = ensure_working_location_selected_for_mutation(call.manager, call.session_id, call.request_id,
                                                                 call.tool_call_id, "Delete MCP server");
      !ready)
    return std::unexpected(std::move(ready.error()));
  if (!args.name) return std::unexpected(std::string("mcp.delete requires 'name'"));
  auto name = mcp::normalize_chat_mcp_server_name(*args.name);
  if (!name) return std::unexpected(std::move(name.error()));
  return with_approval(call, "delete", mcp::build_mcp_lifecycle_approval("delete", *name), [&]() -> Outcome {
    if (auto deleted = mcp::sidebar_delete_mcp_server_impl(*name); !deleted)
      return std::unexpected(std::move(deleted.error()));
    invalidate_caches(call, *name);
    Json result{{"deleted_name", *name}};
    // The server is gone whatever the listing says: report the change as made.
    if (auto rows = mcp::sidebar_list_mcp_servers_impl()) {
      result["servers"] = rows_json(*rows);
    } else {
      infra::log_args("WARN", "[mcp] Listing the servers after deleting '{}' failed: {}", *name, rows.error());
      result["servers"] = Json::array();
      result["warning"] = "The server was deleted, but listing the remaining servers failed: " + rows.error();
    }
    return with_next_turn_activation(std::move(result), "delete", delete_message);
  });
}

}  // namespace

std::expected<bool, std::string> request_mcp_mutation_approval(std::string question, Json proposal,
                                                               const ChatToolCall& call, std::string_view action) {
  return request_tool_mutation_approval(call.app, call.manager, call.request_id,
                                        fmt::format("{}::mcp::{}", call.tool_call_id, action), "mcp",
                                        std::move(question), std::move(proposal));
}

Json with_next_turn_activation(Json value, std::string_view action, std::string_view message) {
  if (!value.is_object()) return value;
  value["success"] = true;
  value["action"] = std::string(action);
  value["activation_timing"] = "next_turn";
  value["message"] = std::string(message);
  return value;
}

std::expected<Json, std::string> tool_mcp(const Json& arguments, const Json& sent_arguments, const ChatToolCall& call) {
  auto args = mcp::read_mcp_tool_args(arguments);
  if (!args) return std::unexpected(std::move(args.error()));
  const std::string& action = args->action;
  if (action == "list_servers") return list_servers();
  if (action == "install") return install(sent_arguments, *args, call);
  if (action == "refresh") return refresh(*args, call);
  if (action == "enable" || action == "disable") return set_enabled(action, *args, call);
  if (action == "delete") return remove(*args, call);
  return std::unexpected(
      std::string("Unknown mcp action. Use 'list_servers', 'install', 'refresh', 'enable', 'disable', or 'delete'"));
}

void register_mcp_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "mcp.json"}), [](const ToolCallContext& context) {
    return tool_mcp(context.call.input, sent_arguments(context), chat_tool_call(context));
  });
}

}  // namespace ostrel::chat
