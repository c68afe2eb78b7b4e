#include "main/service_hooks.hpp"

#include "app/chat_events.hpp"
#include "context_packs/context_pack_compaction.hpp"
#include "hub/hub_skill_cache.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "memory/chat_ingest.hpp"
#include "runtime/upward_slots.hpp"
#include "skills/skill_progress.hpp"
#include "tools/exec/background_process.hpp"
#include "tools/files/office/office_text_readers.hpp"
#include "tools/tool_results/receipt_compaction.hpp"

namespace ostrel::main {

void connect_service_layers() {
  runtime::set_usage_summary_loader(llm::load_usage_summary);
  // Filled by connect_exec_processes once the process table is registered.
  runtime::set_exec_process_stopper({});
  // sync_chat_history indexes the rewritten transcript in the background.
  runtime::set_chat_markdown_ingest([](const runtime::ChatMarkdownIngestRequest& request) {
    memory::spawn_chat_markdown_ingest(
        {request.session_id, request.session_dir, request.title, request.loaded_skills_label});
  });
  // A region switch moves the built-in MCP servers to the new region's
  // connect service and probes them again.
  runtime::set_builtin_mcp_region_hooks(
      {.rewrite_urls = []() -> std::optional<std::expected<void, std::string>> {
         auto manager = mcp::McpServerManager::create();
         if (!manager) return std::nullopt;
         return manager->update_builtin_server_urls();
       },
       .bootstrap = []() -> std::expected<void, std::string> {
         auto manager = mcp::McpServerManager::create();
         if (!manager) return std::unexpected(std::move(manager.error()));
         return manager->bootstrap_builtin_servers({}, {});
       }});
  // Switching the service region empties the hub catalogue cache.
  runtime::set_hub_cache_invalidator(hub::invalidate_cache);
  // Over-budget requests have their context packs rebuilt, not cut as text.
  runtime::set_transcript_compactor(context_packs::compact_transcript_for_budget);
  // The LLM budget code shrinks protocol receipts with the result store's compaction.
  runtime::set_protocol_receipt_compactor(tools::compact_protocol_receipt_content_for_budget);
  // The document text reads Office files with the files tool's readers.
  runtime::set_office_text_readers(tools::office_text_readers());
  runtime::set_skill_progress_arg_hooks(
      {.normalize = skills::normalize_tool_progress_args,
       .authoring = [](const infra::Json& args, std::string_view scope, std::string_view attempt_id) {
         return skills::build_skill_authoring_progress_args_from_mutation_args(args, scope, attempt_id);
       }});
}

void connect_exec_processes(std::shared_ptr<tools::ExecRuntimeState> processes) {
  runtime::set_exec_process_stopper([processes](const std::string& session_id) -> std::expected<void, std::string> {
    auto stopped = tools::stop_exec_processes_for_session(*processes, session_id);
    if (!stopped) return std::unexpected(stopped.error());
    return {};
  });
}

void connect_memory_state_events(infra::EventEmitter& events) {
  runtime::set_memory_state_listener([&events] { events.emit("memory:status-changed", infra::IpcJson::object()); });
}

void connect_write_failure_events(infra::EventEmitter& events) {
  runtime::set_write_failure_listener([&events](const runtime::WriteFailure& failure) {
    events.emit(app::chat_write_failed_event,
                app::to_payload(app::WriteFailedEvent{failure.session_id, failure.store, failure.error}));
  });
}

}  // namespace ostrel::main
