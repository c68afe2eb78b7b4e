#include "tools/files/fs_actions.hpp"

#include <array>
#include <utility>

#include "tools/files/read_actions.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// One line per action; an action whose operation is not built yet has no row
// and answers "Unknown files action: {}".
constexpr std::array<std::pair<std::string_view, FsActionRow>, 5> action_rows{{
    {"cat", run_fs_cat},
    {"head", run_fs_head},
    {"tail", run_fs_tail},
    {"grep", run_fs_grep},
    {"find", run_fs_find},
}};

}  // namespace

FsActionRow find_fs_action(std::string_view action) {
  for (const auto& [name, row] : action_rows)
    if (name == action) return row;
  return nullptr;
}

FsTransactionalRow find_transactional_fs_action(std::string_view raw_action, const Json& input) {
  const bool has_write_id = input.is_object() && input.contains("write_id");
  if (raw_action == "append" && has_write_id) return nullptr;
  return nullptr;
}

}  // namespace ostrel::tools
