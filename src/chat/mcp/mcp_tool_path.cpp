#include "chat/mcp/mcp_tool_path.hpp"

#include <mutex>

#include <fmt/core.h>

#include "mcp/mcp_planning/mcp_capability_issues.hpp"
#include "mcp/mcp_planning/mcp_planning_profile.hpp"
#include "chat/mcp/mcp_result_postprocess.hpp"
#include "infra/log/log.hpp"
#include "mcp/mcp_input/broker_preflight.hpp"
#include "mcp/mcp_input/mcp_alias_resolution.hpp"
#include "mcp/mcp_input/mcp_image_refs.hpp"
#include "mcp/mcp_input/mcp_input_schema_preflight.hpp"
#include "mcp/mcp_results/mcp_result_images.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

std::mutex factory_mutex;

McpServerManagerFactory& factory_slot() {
  static McpServerManagerFactory factory = [] { return mcp::McpServerManager::create(); };
  return factory;
}

McpServerManagerFactory current_factory() {
  std::lock_guard lock(factory_mutex);
  return factory_slot();
}

std::string structured_issue_error(const mcp::McpCapabilityIssue& issue) {
  return llm::structured_runtime_error_with_extra(issue.error_code, issue.detail, issue.guidance);
}

// A remembered failure reads as the issue it was recognised as.
std::string remembered_issue_error(const std::string& detail) {
  return structured_issue_error(mcp::classify_capability_issue(detail).value_or(mcp::McpCapabilityIssue{
      .detail = detail,
      .guidance = "This capability already failed as non-retryable in the current session. Use discovery/inspect "
                  "tools or choose a different inner tool."}));
}

}  // namespace

ScopedMcpServerManagerFactory::ScopedMcpServerManagerFactory(McpServerManagerFactory factory) {
  std::lock_guard lock(factory_mutex);
  replaced_ = std::exchange(factory_slot(), std::move(factory));
}

ScopedMcpServerManagerFactory::~ScopedMcpServerManagerFactory() {
  std::lock_guard lock(factory_mutex);
  factory_slot() = std::move(replaced_);
}

std::expected<Json, std::string> run_mcp_tool_call(const ToolCallContext& context) {
  const auto& name = context.call.name;
  auto manager = current_factory()();
  if (!manager) return std::unexpected(fmt::format("Failed to initialize MCP server manager: {}", manager.error()));
  auto resolved = mcp::resolve_mcp_tool_call_for_request(*manager, context.session, context.request_id, name);
  if (!resolved) return std::unexpected(fmt::format("Unknown tool: {}", name));

  if (mcp::is_mcp_meta_tool_name_misuse(context.call.input))
    return std::unexpected(llm::structured_runtime_error_with_extra(
        "MCP_META_TOOL_MISUSE", "Outer MCP tool aliases cannot be passed as inner tool_name values.",
        "Use the broker MCP's own discovery/inspect workflow to pick an inner tool, then execute that inner tool "
        "name directly."));
  auto brokered = mcp::preflight_broker_mcp_input(context.session, *resolved, context.call.input);
  if (!brokered) return std::unexpected(std::move(brokered.error()));
  auto with_images = mcp::preflight_mcp_image_payload_refs(context.session, *resolved, *brokered);
  if (!with_images) return std::unexpected(std::move(with_images.error()));
  auto prepared = mcp::preflight_mcp_input_schema(*resolved, name, *with_images);
  if (!prepared) return std::unexpected(std::move(prepared.error()));

  const Json& raw_input = context.call.input;
  const auto cache_key = mcp::build_mcp_capability_cache_key(
      resolved->server_name, mcp::mcp_tool_role_from_name(resolved->role).value_or(mcp::McpToolRole::unknown),
      resolved->original_name, prepared->arguments);
  const auto& blocked = context.session.mcp_capability_issues;
  if (cache_key)
    if (auto found = blocked.find(*cache_key); found != blocked.end())
      return std::unexpected(remembered_issue_error(found->second));

  auto outcome = manager->call_resolved_tool_with_app(*resolved, prepared->arguments, context.request_id,
                                                      mcp::session_call_environment(std::string(context.session_id)),
                                                      context.stop);
  if (outcome) {
    mcp::store_mcp_result_images(context.session,
                                 fmt::format("{}-{}-{}", context.request_id, context.step, context.call.id), *outcome);
    // Post-processing keeps what it reads; inline image data stays out of it.
    const Json redacted_arguments = mcp::redact_large_base64_values(prepared->arguments);
    outcome = postprocess_mcp_result_by_semantic_kind(context.session,
                                                      {.call = *resolved,
                                                       .tool_call_id = context.call.id,
                                                       .tool_name = name,
                                                       .raw_arguments = raw_input,
                                                       .prepared_arguments = redacted_arguments,
                                                       .schema_fingerprint = prepared->schema_fingerprint},
                                                      std::move(*outcome));
  }
  if (outcome) mcp::cache_broker_tool_contract_from_inspect_result(context.session, *resolved, *outcome);
  return settle_mcp_capability_outcome(context.session, cache_key, std::move(outcome));
}

std::expected<Json, std::string> settle_mcp_capability_outcome(runtime::ToolSessionState& session,
                                                               const std::optional<std::string>& cache_key,
                                                               std::expected<Json, std::string> outcome) {
  const auto issue = outcome ? mcp::detect_non_retryable_mcp_capability_issue(*outcome)
                             : mcp::classify_capability_issue(outcome.error());
  if (!issue || !cache_key) return outcome;
  infra::log_args("INFO", "[mcp] Blocking capability '{}' for this session: {}", *cache_key, issue->detail);
  session.mcp_capability_issues[*cache_key] = issue->detail;
  // An issue is only found in a result that carries an error, so the first
  // failure reads as the refusals that follow it.
  return std::unexpected(structured_issue_error(*issue));
}

}  // namespace ostrel::chat
