#include "tools/python/python_args.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

void drop_blank(std::optional<std::string>& text) {
  if (!text) return;
  std::string trimmed(infra::trim_whitespace(*text));
  if (trimmed.empty()) {
    text.reset();
  } else {
    *text = std::move(trimmed);
  }
}

}  // namespace

std::expected<PythonArgs, std::string> read_python_args(const infra::Json& input) {
  auto args = infra::read_json<PythonArgs>(infra::OrderedJson(input));
  if (!args) return std::unexpected(args.error());
  auto lineage = read_tool_lineage_args(input);
  if (!lineage) return std::unexpected(lineage.error());
  args->lineage = std::move(*lineage);
  drop_blank(args->script_ref);
  drop_blank(args->cwd_ref);
  return args;
}

std::uint64_t clamp_python_timeout_sec(std::optional<std::uint64_t> timeout_sec) {
  return std::clamp<std::uint64_t>(timeout_sec.value_or(python_default_timeout_sec), 1, python_max_timeout_sec);
}

std::expected<void, std::string> reject_legacy_python_run_fields(const infra::Json& input) {
  if (input.is_object() && (input.contains("script") || input.contains("cwd"))) {
    return std::unexpected(
        "PATH_HANDLE_REQUIRED: python.run requires 'script_ref'/'cwd_ref'; legacy 'script'/'cwd' are unsupported");
  }
  return {};
}

}  // namespace ostrel::tools
