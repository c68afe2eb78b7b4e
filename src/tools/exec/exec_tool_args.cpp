#include "tools/exec/exec_tool_args.hpp"

#include <algorithm>

namespace ostrel::tools {

std::expected<ExecToolArgs, std::string> read_exec_tool_args(const infra::Json& input) {
  auto args = infra::read_json<ExecToolArgs>(infra::OrderedJson(input));
  if (!args) return std::unexpected(args.error());
  auto lineage = read_tool_lineage_args(input);
  if (!lineage) return std::unexpected(lineage.error());
  args->lineage = std::move(*lineage);
  return args;
}

std::uint64_t clamp_exec_timeout_sec(std::optional<std::uint64_t> timeout_sec) {
  return std::clamp<std::uint64_t>(timeout_sec.value_or(exec_default_timeout_sec), 1, exec_max_timeout_sec);
}

}  // namespace ostrel::tools
