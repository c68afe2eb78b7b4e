#include "chat/skills/skill_runtime_proposals.hpp"

#include <fmt/core.h>

#include "chat/managed_runtime/runtime_action_proposals.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace fs = std::filesystem;
using infra::Json;

namespace {

std::string runtime_root_text() {
  auto root = infra::runtime_root_dir();
  return root ? infra::path_text(*root) : std::string("~/Documents/Ostrel/runtime");
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json build_skill_system_python_runtime_proposal(std::string_view skill_name, std::string_view python_version,
                                                const std::vector<std::string>& dependencies,
                                                const fs::path& state_root) {
  return Json{{"action", "apply_skill_sync"},
              {"dependencies", dependencies},
              {"files", Json::array({runtime_root_text(), infra::path_text(state_root)})},
              {"python_version", std::string(python_version)},
              {"risk_level", "high"},
              {"rollback",
               "Keep the active system Python runtime and the skill's previous runtime record untouched unless the "
               "candidate runtime validates successfully"},
              {"runtime_scope", "skill"},
              {"skill_name", std::string(skill_name)},
              {"summary", fmt::format("Sync skill '{}' dependencies into Ostrel system Python {}{}", skill_name,
                                      python_version, package_list_text(dependencies))},
              {"validation",
               Json::array({"Verify bundled uv checksum before copying into the Ostrel runtime root when bootstrap is "
                            "missing",
                            fmt::format("Sync {} requested package(s) into a candidate system Python runtime",
                                        dependencies.size()),
                            "Validate the candidate runtime with uv pip check --python before it becomes active"})},
              {"workspace_path", infra::path_text(state_root)}};
}

Json build_workspace_skill_runtime_sync_proposal(std::string_view skill_name, std::string_view python_version,
                                                 const std::vector<std::string>& dependencies) {
  const std::string summary =
      dependencies.empty()
          ? fmt::format("Prepare the current session runtime for skill '{}' using managed Python {}", skill_name,
                        python_version)
          : fmt::format("Sync {} Python dependency(s) for skill '{}' in the current session runtime{}",
                        dependencies.size(), skill_name, package_list_text(dependencies));
  return Json{{"action", "apply_sync"},
              {"dependencies", dependencies},
              {"files", Json::array({runtime_root_text()})},
              {"python_version", std::string(python_version)},
              {"risk_level", "high"},
              {"rollback", "Keep the previous session runtime untouched if the candidate sync fails"},
              {"runtime_scope", "workspace"},
              {"skill_name", std::string(skill_name)},
              {"summary", summary},
              {"validation",
               Json::array({"Verify bundled uv checksum before copying into the Ostrel runtime root when bootstrap is "
                            "missing",
                            fmt::format("Sync {} requested package(s) and validate the candidate env with uv pip "
                                        "check --python",
                                        dependencies.size())})}};
}

Json skill_runtime_block_summary(const std::optional<std::string>& python_version,
                                 const std::vector<std::string>& dependencies, bool isolated_env) {
  std::optional<std::string> version;
  if (python_version && !infra::is_all_whitespace(*python_version))
    version = std::string(infra::trim_whitespace(*python_version));
  return Json{{"runtime",
               {{"dependencies", dependencies}, {"isolated_env", isolated_env}, {"python_version", optional_text(version)}}}};
}

}  // namespace ostrel::chat
