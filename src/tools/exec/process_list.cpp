/*
 * Merges two sources into one list: live processes, summarised now, and registry records of the
 * same session. Live ids are collected on the way, so a process present in both sources appears
 * once, with its live summary.
 */
#include "tools/exec/process_list.hpp"

#include <algorithm>
#include <set>

#include "tools/exec/live_process_registry.hpp"
#include "tools/exec/persisted_process_payloads.hpp"
#include "tools/exec/process_payloads.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// A missing or non-unsigned start time counts as 0, which puts the entry at the end of the
// newest-first order.
std::uint64_t started_at_of(const Json& entry) {
  auto it = entry.find("started_at_ms");
  return it != entry.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

}  // namespace

std::expected<Json, std::string> list_session_processes(ExecRuntimeState& state, const std::string& session_id) {
  auto live = collect_session_processes(state, session_id);
  std::ranges::stable_sort(live, std::ranges::greater{}, [](const auto& p) { return p->started_at_ms; });

  std::vector<Json> entries;
  std::set<std::string> live_ids;
  for (const auto& process : live) {
    live_ids.insert(process->process_id);
    auto summary = build_process_summary_payload(*process);
    if (!summary) return std::unexpected(summary.error());
    entries.push_back(std::move(*summary));
  }

  // Loaded after the summaries, which have refreshed each live process's exit by then.
  auto registry = load_exec_registry_with_live_processes(state, live);
  if (!registry) return std::unexpected(registry.error());
  std::vector<const PersistedExecRecord*> recorded;
  for (const auto& record : registry->processes) {
    if (record.session_id == session_id) recorded.push_back(&record);
  }
  std::ranges::stable_sort(recorded, std::ranges::greater{}, [](const auto* r) { return r->started_at_ms; });
  for (const auto* record : recorded) {
    if (!live_ids.contains(record->process_id)) entries.push_back(build_persisted_process_payload(*record, "list"));
  }

  // The sort must be stable: live entries were pushed first, and that order decides equal start
  // times.
  std::ranges::stable_sort(entries, std::ranges::greater{}, started_at_of);
  Json result = Json::object();
  result["success"] = true;
  result["action"] = "list";
  // Counted before the move on the next line empties the vector.
  result["count"] = entries.size();
  result["processes"] = std::move(entries);
  return result;
}

}  // namespace ostrel::tools
