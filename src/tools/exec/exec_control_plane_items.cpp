#include "tools/exec/exec_control_plane_items.hpp"

#include <algorithm>

namespace ostrel::tools {

ExecSnapshotCounts summarize_exec_snapshot_items(std::span<const ExecProcessControlPlaneItem> items) {
  ExecSnapshotCounts counts;
  for (const auto& item : items) {
    if (item.status == "running") ++counts.running;
    if (item.orphaned) ++counts.orphaned;
  }
  counts.finished = items.size() - counts.running;
  return counts;
}

ExecProcessControlPlaneSnapshot assemble_exec_process_snapshot(std::vector<ExecProcessControlPlaneItem> items) {
  std::ranges::stable_sort(items, std::ranges::greater{}, &ExecProcessControlPlaneItem::started_at_ms);
  ExecProcessControlPlaneSnapshot snapshot;
  auto counts = summarize_exec_snapshot_items(items);
  snapshot.total_count = items.size();
  snapshot.live_count = static_cast<std::uint64_t>(
      std::ranges::count(items, exec_scope_live, &ExecProcessControlPlaneItem::registry_scope));
  snapshot.running_count = counts.running;
  snapshot.finished_count = counts.finished;
  snapshot.orphaned_count = counts.orphaned;
  snapshot.items = std::move(items);
  return snapshot;
}

}  // namespace ostrel::tools
