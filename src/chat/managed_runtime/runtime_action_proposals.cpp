/*
 * Turns one runtime action into the texts a user reads before allowing it: a question, and a Json
 * proposal with a summary, the validation steps, the rollback promise and the folders concerned.
 * Each text helper compares the action name itself and falls through to a general wording, so an
 * unknown name still yields a full card. The ready flag only picks between wording for reusing an
 * installed Python and wording for installing one. No state is kept between calls. A new action
 * needs its own branch in the helpers, or its card mixes in the general texts.
 */
#include "chat/managed_runtime/runtime_action_proposals.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "chat/managed_runtime/managed_runtime.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

// Decides whether the card lists the session's folders. An action not named here, such as
// ensure_python or an unknown one, gets the runtime root alone.
bool touches_workspace(std::string_view action) {
  return action == "ensure_workspace_env" || action == "apply_sync" || action == "rebuild";
}

// Used both as the loop bound and in the "and N more" count, so the shown names and the remainder
// add up to the whole list.
constexpr std::size_t named_packages = 10;

std::string question_text(const RuntimeActionInput& in) {
  const bool ready = in.managed_python_ready;
  if (in.action == "ensure_bootstrap") return "Allow Ostrel to copy bundled uv into the managed runtime root?";
  // fmt checks a literal format string at compile time, but one picked by `ready` is known only at
  // run time and has to go through fmt::runtime. A placeholder without an argument would then
  // throw when the card is built, so both variants must keep matching the arguments.
  if (in.action == "ensure_python")
    return fmt::format(fmt::runtime(ready ? "Allow Ostrel to reuse the existing managed Python {} for this build profile?"
                             : "Allow Ostrel to install managed Python {} for this build profile?"),
                       in.python_version);
  if (in.action == "ensure_workspace_env")
    return fmt::format(fmt::runtime(ready ? "Allow Ostrel to prepare the current session runtime using existing managed Python {}?"
                             : "Allow Ostrel to install managed Python {} and prepare the current session runtime?"),
                       in.python_version);
  if (in.action == "apply_sync")
    return fmt::format("Allow Ostrel to sync {} managed package(s){} in the current session runtime?",
                       in.dependencies.size(), package_list_text(in.dependencies));
  if (in.action == "rebuild") return "Allow Ostrel to rebuild the default managed Python environment?";
  return fmt::format("Allow Ostrel to apply runtime action '{}'?", in.action);
}

std::string summary_text(const RuntimeActionInput& in) {
  const bool ready = in.managed_python_ready;
  const auto count = in.dependencies.size();
  if (in.action == "ensure_bootstrap") return "Prepare the bundled uv bootstrap for the managed runtime root";
  if (in.action == "ensure_python")
    return fmt::format(fmt::runtime(ready ? "Reuse Ostrel managed Python {} for the current build profile"
                             : "Install Ostrel managed Python {} for the current build profile"),
                       in.python_version);
  if (in.action == "ensure_workspace_env")
    return fmt::format(fmt::runtime(ready ? "Prepare the current session runtime using existing Ostrel managed Python {}"
                             : "Install Ostrel managed Python {} and prepare the current session runtime"),
                       in.python_version);
  // Built after the setup actions have returned, since they name no packages. The text brings its
  // own leading ": " or is empty, which is why the formats put its placeholder directly after
  // "package(s)".
  const std::string packages = package_list_text(in.dependencies);
  if (in.action == "apply_sync")
    return fmt::format(
        fmt::runtime(ready ? "Prepare the current session runtime using existing Ostrel managed Python {} and sync {} package(s){}"
              : "Install Ostrel managed Python {}, prepare the current session runtime, and sync {} package(s){}"),
        in.python_version, count, packages);
  if (in.action == "rebuild")
    return fmt::format(
        fmt::runtime(ready ? "Rebuild the current session runtime using existing Ostrel managed Python {} and sync {} package(s){}"
              : "Install Ostrel managed Python {}, rebuild the current session runtime, and sync {} package(s){}"),
        in.python_version, count, packages);
  // With no dependencies the sentence ends at "current session"; with "a" and "b" it goes on " and
  // sync 2 package(s): a, b".
  const std::string suffix = count == 0 ? std::string() : fmt::format(" and sync {} package(s){}", count, packages);
  return fmt::format("Prepare Ostrel Python {} runtime for the current session{}", in.python_version, suffix);
}

// The lists grow with the action: bootstrap has one entry, ensure_python two, ensure_workspace_env
// three, a sync or rebuild four. The ready flag changes only the wording of the second entry.
Json validation_list(const RuntimeActionInput& in) {
  const std::string bootstrap =
      "Verify bundled uv checksum before copying into the Ostrel runtime root when bootstrap is missing";
  const std::string python =
      fmt::format(fmt::runtime(in.managed_python_ready ? "Reuse the existing managed CPython {} from the active Ostrel runtime root"
                                          : "Install managed CPython {} into the active Ostrel runtime root"),
                  in.python_version);
  if (in.action == "ensure_bootstrap") return Json::array({bootstrap});
  if (in.action == "ensure_python") return Json::array({bootstrap, python});
  if (in.action == "ensure_workspace_env")
    return Json::array({bootstrap, python, "Create the current session virtual environment"});
  if (in.action == "apply_sync" || in.action == "rebuild")
    return Json::array(
        {bootstrap, python, "Create a candidate session virtual environment",
         fmt::format("Sync {} requested package(s) and validate the candidate env with uv pip check --python",
                     in.dependencies.size())});
  return Json::array({bootstrap, python, "Create or update the current session virtual environment"});
}

std::string rollback_text(const RuntimeActionInput& in) {
  if (in.action == "ensure_bootstrap")
    return "Keep existing managed Python interpreters and session envs untouched if bootstrap preparation fails";
  if (in.action == "ensure_python")
    return in.managed_python_ready
               ? "Reuse the existing managed interpreter without modifying any session runtime state"
               : "Install the managed interpreter under the current build profile without modifying existing "
                 "session envs";
  return "Keep the previous active session runtime untouched unless the candidate env validates successfully";
}

Json files_list(const RuntimeActionInput& in) {
  std::vector<std::string> files;
  // Keeps the order of first appearance and drops a path already listed, so a workspace equal to
  // the runtime root shows once.
  auto add = [&](std::string text) {
    if (std::ranges::find(files, text) == files.end()) files.push_back(std::move(text));
  };
  auto root = infra::runtime_root_dir();
  add(root ? infra::path_text(*root) : std::string("~/Documents/Ostrel/runtime"));
  if (touches_workspace(in.action)) {
    add(infra::path_text(in.workspace));
    if (auto state_root = runtime::workspace_state_root(in.workspace)) add(infra::path_text(*state_root));
  }
  return Json(files);
}

}  // namespace

std::string package_list_text(const std::vector<std::string>& dependencies) {
  // Holds views into the caller's strings, so they are valid only while `dependencies` is. Blank
  // entries are dropped before counting, so they never use up one of the ten places.
  std::vector<std::string_view> named;
  for (const auto& entry : dependencies)
    if (const auto trimmed = infra::trim_whitespace(entry); !trimmed.empty()) named.push_back(trimmed);
  if (named.empty()) return {};
  std::string text = ": ";
  // Twelve names give the first ten joined by ", " and then ", and 2 more"; exactly ten give no
  // tail.
  for (std::size_t i = 0; i < named.size() && i < named_packages; ++i)
    text += fmt::format("{}{}", i == 0 ? "" : ", ", named[i]);
  if (named.size() > named_packages) text += fmt::format(", and {} more", named.size() - named_packages);
  return text;
}

Json build_runtime_bootstrap_proposal(const RuntimeActionInput& in) {
  // The views are copied into strings, so the proposal can outlive `in`. `dependencies` goes in
  // whole and untrimmed; the cut at ten affects only the texts.
  return Json{{"action", std::string(in.action)},
              {"dependencies", in.dependencies},
              {"files", files_list(in)},
              {"python_version", std::string(in.python_version)},
              {"risk_level", "high"},
              {"rollback", rollback_text(in)},
              {"runtime_scope", "workspace"},
              {"summary", summary_text(in)},
              {"validation", validation_list(in)},
              {"workspace_path", infra::path_text(in.workspace)}};
}

RuntimeMutationApproval build_runtime_mutation_approval(const RuntimeActionInput& in) {
  // Both parts come from the same input, so the question and the proposal agree on version,
  // packages and readiness.
  return {question_text(in), build_runtime_bootstrap_proposal(in)};
}

}  // namespace ostrel::chat
