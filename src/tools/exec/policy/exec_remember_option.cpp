/*
 * Picks the remembered approval that can be offered for one decided run. A run that counts as
 * repeatable local development gets the session-wide local-code option; other runs fall back to
 * the exact-command key the decision carries, or to no option. The auto-review variant calls the
 * general builder and filters its answer, so both follow the same rules. The result depends on the
 * decision passed in, with no shared state.
 */
#include "tools/exec/policy/exec_remember_option.hpp"

#include <algorithm>
#include <filesystem>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/policy/exec_command_tokens.hpp"

namespace ostrel::tools {
namespace {

// The first argument that is not an option names a script file by its extension.
bool first_operand_is_script(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    // The first argument left after this skip settles the answer, so an option's separate value
    // counts as the operand: in "-W ignore job.py" the word "ignore" has no extension and the
    // result is false.
    if (arg.empty() || arg.starts_with('-')) continue;
    if (arg.starts_with("http://") || arg.starts_with("https://")) return false;
    auto ext = std::filesystem::path(arg).extension().string();
    // A name with no extension, or one ending in a bare dot, gives fewer than two characters. Past
    // this check substr(1) drops just the dot, so "Gen.PY" is looked up as "py".
    if (ext.size() < 2 || infra::first_utf8_fault(ext)) return false;
    return infra::is_one_of(infra::ascii_lowercase(ext.substr(1)),
                     {"js", "ts", "py", "pl", "rb", "sh", "cjs", "mjs", "jsx", "tsx", "zsh", "bash", "fish"});
  }
  return false;
}

bool runs_project_task(const ExecInvocationFacts& f) {
  // An index past the end reads as an empty view, so a bare "npm" or "make" matches no task
  // instead of reading out of range.
  auto arg = [&](std::size_t i) { return i < f.args.size() ? std::string_view(f.args[i]) : std::string_view{}; };
  const auto& p = f.program;
  auto a1 = arg(0);
  // Both "npm run build" and "npm test" pass. "npm run deploy" fails on both sides: "deploy" is a
  // refused word and "run" is not a development word.
  if (infra::is_one_of(p, {"npm", "bun", "pnpm", "yarn"}))
    return (a1 == "run" && project_task_name_is_local_development_task(arg(1))) ||
           project_task_name_is_local_development_task(a1);
  if (p == "make") return project_task_name_is_local_development_task(a1);
  if (infra::is_one_of(p, {"jest", "pytest", "vitest"})) return true;
  if (p == "cargo") return infra::is_one_of(a1, {"run", "fmt", "test", "check", "build", "clippy"});
  if (p == "go") return infra::is_one_of(a1, {"run", "test", "build"});
  if (infra::is_one_of(p, {"mvn", "gradle", "gradlew"})) return infra::is_one_of(a1, {"test", "check", "build"});
  return false;
}

bool is_interpreter(std::string_view program) {
  return infra::is_one_of(program, {"sh", "zsh", "bash", "dash", "fish", "node", "ruby", "perl", "python", "python3"});
}

bool is_local_code_option(const app::ApprovalRememberOption& option) {
  auto local_code = build_local_code_execution_session_remember_option();
  return option.key == local_code.key && option.family == local_code.family;
}

}  // namespace

app::ApprovalRememberOption build_local_code_execution_session_remember_option() {
  return {.key = "approval.session.local_code_execution", .scope = "session", .family = "local_code_execution"};
}

std::optional<app::ApprovalRememberOption> build_exec_run_remember_option_for_decision(
    const ExecApprovalDecision& d) {
  const auto& f = d.facts;
  // One failed condition rules out the broad option but not the exact key below, so a networked
  // run can still be remembered by its own command if the decision carries a key.
  bool considered = d.risk_class == ExecOperationClass::local_repeatable_process && !d.auto_approve &&
                    !f.background && !d.networked && !f.sensitive_target && !f.credential_args;
  if (considered) {
    bool script = is_interpreter(f.program) && !f.inline_code && first_operand_is_script(f.args);
    if (script || runs_project_task(f) || f.program_in_writable_scope)
      return build_local_code_execution_session_remember_option();
  }
  if (d.approval_key) return app::ApprovalRememberOption{*d.approval_key, d.approval_scope, std::nullopt};
  return std::nullopt;
}

std::optional<app::ApprovalRememberOption> build_exec_auto_review_remember_option_for_decision(
    const ExecApprovalDecision& d) {
  auto option = build_exec_run_remember_option_for_decision(d);
  if (option && is_local_code_option(*option)) return option;
  return std::nullopt;
}

bool project_task_name_is_local_development_task(std::string_view task) {
  auto trimmed = infra::trim_whitespace(task);
  if (trimmed.empty()) return false;
  auto fragments = cli_token_fragments(trimmed);
  auto has_any = [&](std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(fragments, [&](const std::string& f) { return infra::is_one_of(f, words); });
  };
  // The refusing words are tested first, so a name with both "test" and "deploy" among its
  // fragments is false. A name with neither kind of word is false as well.
  if (has_any({"db", "push", "ship", "prod", "reset", "deploy", "upload", "publish", "release", "install", "migrate",
               "database", "migration", "production"}))
    return false;
  return has_any({"dev", "fmt", "tsc", "e2e", "test", "lint", "unit", "check", "build", "start", "format", "verify",
                  "typecheck"});
}

}  // namespace ostrel::tools
