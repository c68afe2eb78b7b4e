/*
 * Holds the process-wide callbacks through which this layer reaches code that it does not call
 * directly. Setters replace a slot under one shared mutex; the calling functions take a copy under
 * that mutex and run it after the lock is released. An unset slot is a normal state, and each
 * caller has its own answer for it: nothing done, success, an empty optional or plain truncation.
 * Setting a slot again replaces the earlier callback, so there is one per slot, not a list.
 */
#include "runtime/upward_slots.hpp"

#include <mutex>

#include "infra/text/shared_text.hpp"

namespace ostrel::runtime {

namespace {

struct Slots {
  std::mutex mutex;
  OfficeTextReaders office_text_readers;
  UsageSummaryLoader usage_summary_loader;
  ExecProcessStopper exec_process_stopper;
  ChatMarkdownIngest chat_markdown_ingest;
  std::function<void()> invalidate_hub_cache;
  BuiltinMcpRegionHooks builtin_mcp_region_hooks;
  TranscriptCompactor transcript_compactor;
  ProtocolReceiptCompactor protocol_receipt_compactor;
  SkillProgressArgHooks skill_progress_arg_hooks;
  std::function<void()> memory_state_listener;
  std::function<void(const WriteFailure&)> write_failure_listener;
};

Slots& slots() {
  static Slots* instance = new Slots();  // never destroyed: safe during shutdown
  return *instance;
}

// Returns by value, so the lock ends with this function and the callback runs without it. Were it
// held during the call, a callback that set or read a slot would lock the same non-recursive mutex
// again and hang. The price is that a callback replaced meanwhile may still run once more from a
// copy already taken, so what it captures must outlive such a call.
template <typename T>
T copy_slot(T Slots::*member) {
  std::lock_guard lock(slots().mutex);
  return slots().*member;
}

}  // namespace

void set_usage_summary_loader(UsageSummaryLoader loader) {
  std::lock_guard lock(slots().mutex);
  slots().usage_summary_loader = std::move(loader);
}

void set_exec_process_stopper(ExecProcessStopper stopper) {
  std::lock_guard lock(slots().mutex);
  slots().exec_process_stopper = std::move(stopper);
}

void set_chat_markdown_ingest(ChatMarkdownIngest ingest) {
  std::lock_guard lock(slots().mutex);
  slots().chat_markdown_ingest = std::move(ingest);
}

void set_hub_cache_invalidator(std::function<void()> invalidate) {
  std::lock_guard lock(slots().mutex);
  slots().invalidate_hub_cache = std::move(invalidate);
}

void set_builtin_mcp_region_hooks(BuiltinMcpRegionHooks hooks) {
  std::lock_guard lock(slots().mutex);
  slots().builtin_mcp_region_hooks = std::move(hooks);
}

// The outer optional tells "no loader installed" from the loader's own result: `nullopt` is the
// former, an error inside the optional is a loader that ran and failed.
std::optional<std::expected<SessionUsageSummary, std::string>> load_usage_summary(
    const std::filesystem::path& session_dir) {
  auto loader = copy_slot(&Slots::usage_summary_loader);
  if (!loader) return std::nullopt;
  return loader(session_dir);
}

// With no stopper installed this reports success, so success alone does not show that a stopper
// ran.
std::expected<void, std::string> stop_exec_processes_for_session(const std::string& session_id) {
  auto stopper = copy_slot(&Slots::exec_process_stopper);
  if (!stopper) return {};
  return stopper(session_id);
}

void spawn_chat_markdown_ingest(const ChatMarkdownIngestRequest& request) {
  auto ingest = copy_slot(&Slots::chat_markdown_ingest);
  if (ingest) ingest(request);
}

void invalidate_hub_cache() {
  auto invalidate = copy_slot(&Slots::invalidate_hub_cache);
  if (invalidate) invalidate();
}

// The hooks are copied together under one lock, so a caller never sees half of one set and half of
// another; a copy already held does not follow later changes.
BuiltinMcpRegionHooks builtin_mcp_region_hooks() { return copy_slot(&Slots::builtin_mcp_region_hooks); }

void set_memory_state_listener(std::function<void()> listener) {
  std::lock_guard lock(slots().mutex);
  slots().memory_state_listener = std::move(listener);
}

void notify_memory_state_changed() {
  auto listener = copy_slot(&Slots::memory_state_listener);
  if (listener) listener();
}

void set_write_failure_listener(std::function<void(const WriteFailure&)> listener) {
  std::lock_guard lock(slots().mutex);
  slots().write_failure_listener = std::move(listener);
}

void report_write_failure(const WriteFailure& failure) {
  auto listener = copy_slot(&Slots::write_failure_listener);
  if (listener) listener(failure);
}

void set_transcript_compactor(TranscriptCompactor compactor) {
  std::lock_guard lock(slots().mutex);
  slots().transcript_compactor = std::move(compactor);
}

// The compactor is used only for text holding one of the two markers, at any position. Other text
// is cut to `limit` characters even when a compactor is installed, and so is marked text when none
// is.
std::string compact_transcript_for_budget(std::string_view text, std::size_t limit) {
  const bool is_pack = text.find("<history_tail>") != std::string_view::npos ||
                       text.find("<ucmf_context_pack>") != std::string_view::npos;
  auto compactor = copy_slot(&Slots::transcript_compactor);
  if (is_pack && compactor) return compactor(text, limit);
  return infra::truncate_chars(text, limit);
}

void set_protocol_receipt_compactor(ProtocolReceiptCompactor compactor) {
  std::lock_guard lock(slots().mutex);
  slots().protocol_receipt_compactor = std::move(compactor);
}

// `nullopt` when no compactor is installed, leaving the fallback to the caller; unlike the
// transcript case, nothing is truncated here.
std::optional<infra::Json> compact_protocol_receipt_for_budget(const infra::Json& receipt, std::size_t budget) {
  auto compactor = copy_slot(&Slots::protocol_receipt_compactor);
  if (!compactor) return std::nullopt;
  return compactor(receipt, budget);
}

void set_office_text_readers(OfficeTextReaders readers) {
  std::lock_guard lock(slots().mutex);
  slots().office_text_readers = std::move(readers);
}

OfficeTextReaders office_text_readers() { return copy_slot(&Slots::office_text_readers); }

void set_skill_progress_arg_hooks(SkillProgressArgHooks hooks) {
  std::lock_guard lock(slots().mutex);
  slots().skill_progress_arg_hooks = std::move(hooks);
}

SkillProgressArgHooks skill_progress_arg_hooks() { return copy_slot(&Slots::skill_progress_arg_hooks); }

}  // namespace ostrel::runtime
