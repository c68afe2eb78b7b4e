#include "tools/exec/exec_review_proposal.hpp"

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/exec_review_scope.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// The first operand of the arguments; none when the code comes inline.
std::optional<fs::path> argument_candidate(const std::vector<std::string>& args, const fs::path& cwd) {
  bool after_double_dash = false;
  for (const auto& raw : args) {
    auto arg = infra::trim_whitespace(raw);
    if (arg.empty()) continue;
    if (after_double_dash) return exec_review_candidate_path(arg, cwd);
    if (arg == "--") {
      after_double_dash = true;
      continue;
    }
    if (arg == "-c" || arg == "--command") return std::nullopt;
    if (arg.starts_with('-')) {
      after_double_dash = false;
      continue;
    }
    return exec_review_candidate_path(arg, cwd);
  }
  return std::nullopt;
}

// A command of these classes acts on its operands as files (removes, copies,
// reads or sends them); it runs none of them, so an operand that is a script
// is not the script the command runs.
bool acts_on_operands_as_files(const infra::Json& proposal) {
  if (!proposal.is_object()) return false;
  const auto found = proposal.find("operation_class");
  if (found == proposal.end() || !found->is_string()) return false;
  const auto& operation = found->get_ref<const std::string&>();
  return operation == "filesystem_mutation" || operation == "sensitive_read" || operation == "network_remote";
}

}  // namespace

infra::Json attach_script_inspection_to_exec_review_proposal(infra::Json proposal, std::string_view command,
                                                             const std::vector<std::string>& args,
                                                             const fs::path& cwd,
                                                             const std::optional<fs::path>& resolved_program,
                                                             const std::vector<std::string>& writable_roots) {
  std::vector<fs::path> candidates{resolved_program ? *resolved_program : exec_review_candidate_path(command, cwd)};
  if (!acts_on_operands_as_files(proposal))
    if (auto from_args = argument_candidate(args, cwd)) candidates.push_back(std::move(*from_args));

  std::vector<std::string> tried;
  for (const auto& candidate : candidates) {
    auto text = infra::utf8_sanitize(candidate.string());
    if (std::ranges::find(tried, text) != tried.end()) continue;
    tried.push_back(text);
    auto inspection = inspect_script_for_review(candidate);
    if (!inspection) continue;
    if (!proposal.is_object()) return proposal;
    proposal["operation_class"] = "script_exec";
    proposal["script_location_trusted"] = exec_review_candidate_is_within_scope(candidate, writable_roots);
    if (!*inspection) {
      proposal["script_inspection_unavailable"] =
          infra::Json{{"path", text}, {"error", infra::truncate_chars(inspection->error(), 300)}};
      return proposal;
    }
    auto result = std::move(**inspection);
    if (result.is_object()) result["path"] = text;
    proposal["script_inspection"] = std::move(result);
    return proposal;
  }
  return proposal;
}

}  // namespace ostrel::tools
