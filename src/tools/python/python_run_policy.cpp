#include "tools/python/python_run_policy.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

using infra::Json;
using Kind = runtime::SessionScriptProvenanceKind;
using Location = PythonScriptLocation;

bool under_allowed_root(const std::optional<fs::path>& root, const PythonRunPolicyInput& input) {
  return root && root_is_allowed(*root, input.allowed_roots) && infra::path_starts_with(input.script_path, *root);
}

std::optional<Location> session_location(const PythonRunPolicyInput& input) {
  if (!under_allowed_root(input.session_root, input)) return std::nullopt;
  return path_is_within_scripts_dir(input.script_path, *input.session_root) ? Location::session_scripts
                                                                            : Location::session_scope;
}

Location locate(const PythonRunPolicyInput& input) {
  if (input.is_skill_run) {
    Location skill = classify_trusted_location(input);
    if (skill != Location::other_allowed_root) return skill;
    return session_location(input).value_or(Location::other_allowed_root);
  }
  if (auto session = session_location(input)) return *session;
  return classify_trusted_location(input);
}

bool is_trusted_kind(Kind kind) { return kind == Kind::official_skill_source || kind == Kind::agent_authored; }

std::string_view kind_explanation(const PythonRunPolicyInput& input, Location location) {
  if (!input.provenance) {
    if (location == Location::skill_scripts && input.skill_source && !*input.skill_source) {
      return "It belongs to an official skill, but Ostrel has not yet recorded a matching integrity snapshot for this "
             "script, so explicit approval is required.";
    }
    return "Ostrel cannot verify whether the script was agent-authored or user-supplied, so explicit approval is "
           "required.";
  }
  if (!input.provenance_hash_matches) {
    return "Its contents no longer match the recorded script provenance, so Ostrel needs explicit approval.";
  }
  switch (input.provenance->kind) {
    case Kind::official_skill_source:
      return "Ostrel could not verify it as a low-risk official-skill case, so explicit approval is still required.";
    case Kind::agent_authored:
      return "The script was edited by Ostrel, but it still traces back to user-controlled content, so explicit "
             "approval is required.";
    case Kind::user_managed_skill_source:
      return "It comes from a user-managed skill script snapshot, so Ostrel uses Auto Review before running it.";
    case Kind::user_uploaded:
      return "It was derived from a user upload, so Ostrel needs explicit approval.";
    case Kind::user_selected_existing:
      return "It came from an existing user-selected file, so Ostrel needs explicit approval.";
    case Kind::tool_materialized:
      return "It was materialized from another tool result, so Ostrel needs explicit approval.";
    case Kind::unknown:
      break;
  }
  return "Its provenance is unknown, so Ostrel needs explicit approval.";
}

std::string approval_reason(const PythonRunPolicyInput& input, Location location, std::string_view run_scope) {
  if (location == Location::other_allowed_root) {
    return fmt::format(
        "Script resolves inside an allowed root but outside the trusted session or skill scope for this {} run, so "
        "Ostrel needs explicit approval before running it.",
        run_scope);
  }
  std::string reason = fmt::format("Script resolves into the {} for this {} run. {}",
                                   python_script_location_phrase(location), run_scope,
                                   kind_explanation(input, location));
  return std::string(infra::trim_whitespace(reason));
}

}  // namespace

std::string_view python_script_location_word(PythonScriptLocation location) {
  switch (location) {
    case Location::session_scripts:
      return "session_scripts";
    case Location::session_scope:
      return "session_scope";
    case Location::skill_scripts:
      return "skill_scripts";
    case Location::skill_scope:
      return "skill_scope";
    case Location::skill_workspace_scripts:
      return "skill_workspace_scripts";
    case Location::skill_workspace_scope:
      return "skill_workspace_scope";
    case Location::other_allowed_root:
      break;
  }
  return "other_allowed_root";
}

std::string_view python_script_location_phrase(PythonScriptLocation location) {
  switch (location) {
    case Location::session_scripts:
      return "trusted session scripts directory";
    case Location::session_scope:
      return "trusted session scope";
    case Location::skill_scripts:
      return "trusted skill scripts directory";
    case Location::skill_scope:
      return "trusted skill scope";
    case Location::skill_workspace_scripts:
      return "trusted skill workspace scripts directory";
    case Location::skill_workspace_scope:
      return "trusted skill workspace scope";
    case Location::other_allowed_root:
      break;
  }
  return "";
}

bool root_is_allowed(const fs::path& root, const std::vector<fs::path>& allowed) {
  return std::ranges::any_of(allowed, [&](const fs::path& candidate) { return candidate.compare(root) == 0; });
}

bool path_is_within_scripts_dir(const fs::path& path, const fs::path& root) {
  if (!infra::path_starts_with(path, root)) return false;
  fs::path relative = path.lexically_relative(root);
  auto part = relative.begin();
  if (part == relative.end() || part->native() != "scripts") return false;
  ++part;
  return part != relative.end() && !part->empty();
}

PythonScriptLocation classify_trusted_location(const PythonRunPolicyInput& input) {
  if (under_allowed_root(input.skill_root, input)) {
    return path_is_within_scripts_dir(input.script_path, *input.skill_root) ? Location::skill_scripts
                                                                            : Location::skill_scope;
  }
  if (under_allowed_root(input.skill_workspace_root, input)) {
    return path_is_within_scripts_dir(input.script_path, *input.skill_workspace_root)
               ? Location::skill_workspace_scripts
               : Location::skill_workspace_scope;
  }
  return Location::other_allowed_root;
}

std::string safe_script_name(std::string_view fallback, const fs::path& path) {
  const std::string name = path.filename().string();
  if (infra::is_valid_utf8(name)) {
    std::string_view trimmed = infra::trim_whitespace(name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(infra::trim_whitespace(fallback));
}

PythonRunPolicyDecision evaluate_python_run_policy(const PythonRunPolicyInput& input) {
  const Location location = locate(input);
  const bool location_trusted = location != Location::other_allowed_root;
  const auto& record = input.provenance;

  std::optional<std::string> trusted_reason;
  if (location_trusted && record) {
    if (record->kind == Kind::official_skill_source && location == Location::skill_scripts &&
        input.provenance_hash_matches) {
      trusted_reason = "trusted_official_skill_script";
    } else if (record->kind == Kind::agent_authored && input.provenance_hash_matches && !record->has_untrusted_origin) {
      trusted_reason = "trusted_agent_authored_script";
    }
  }

  const std::string_view run_scope = input.is_skill_run ? "skill" : "session";
  std::string risk_reason;
  if (trusted_reason == "trusted_official_skill_script") {
    risk_reason = "Script belongs to an official skill and resolves into the trusted skill scripts directory.";
  } else if (trusted_reason) {
    risk_reason =
        "Script stays inside the trusted session or skill scope and still matches the agent-authored content Ostrel "
        "recorded for this session.";
  } else {
    risk_reason = approval_reason(input, location, run_scope);
  }

  const std::string script_path = infra::path_text(input.script_path);
  const std::string name = safe_script_name(input.script_ref, input.script_path);
  const std::string_view skill_source =
      !input.skill_source ? "none" : (*input.skill_source ? std::string_view("user") : std::string_view("official"));
  Json proposal = {
      {"action", "run"},
      {"background", false},
      {"cwd_path", infra::path_text(input.cwd_path)},
      {"cwd_ref", infra::trim_whitespace(input.cwd_ref)},
      {"destination_summary", script_path},
      {"operation_class", "script_exec"},
      {"risk_level", trusted_reason ? "low" : "high"},
      {"risk_reason", risk_reason},
      {"rollback",
       "Inspect stdout/stderr and revert any local file changes manually if the script mutated session or skill "
       "files."},
      {"run_scope", run_scope},
      {"runtime_scope", "workspace_process"},
      {"safer_alternative",
       input.is_skill_run
           ? "Let Ostrel create a new script under @skillws:<name>/... with files.write so it can record trusted "
             "provenance for future runs."
           : "Let Ostrel create a new script under @session/... with files.write so it can record trusted "
             "agent-authored provenance for future runs."},
      {"script_location_scope", python_script_location_word(location)},
      {"script_location_trusted", location_trusted},
      {"script_path", script_path},
      {"script_provenance", record ? infra::enum_name(record->kind) : std::string_view("unknown")},
      {"script_provenance_hash_matches", input.provenance_hash_matches},
      {"script_provenance_trusted",
       record && is_trusted_kind(record->kind) && !record->has_untrusted_origin && input.provenance_hash_matches},
      {"script_provenance_untrusted_origin",
       record && (record->has_untrusted_origin || !is_trusted_kind(record->kind))},
      {"script_ref", infra::trim_whitespace(input.script_ref)},
      {"skill_source", skill_source},
      {"summary", fmt::format("Run Python script {}", name)},
  };

  if (trusted_reason) return PythonRunTrusted{std::move(proposal), std::move(*trusted_reason)};
  return PythonRunNeedsApproval{fmt::format("Allow Ostrel to run Python script {} from {}?", name, script_path),
                                std::move(proposal)};
}

Json attach_script_inspection_to_python_review_proposal(Json proposal, const fs::path& script_path) {
  return attach_python_script_inspection(std::move(proposal), script_path, inspect_script_for_review(script_path));
}

Json attach_python_script_inspection(Json proposal, const fs::path& script_path,
                                     const std::optional<std::expected<Json, std::string>>& inspection) {
  if (!inspection || !proposal.is_object()) return proposal;
  if (!*inspection) {
    proposal["script_inspection_unavailable"] =
        Json{{"error", infra::truncate_chars(inspection->error(), 300)}, {"path", infra::path_text(script_path)}};
  } else {
    proposal["script_inspection"] = **inspection;
  }
  return proposal;
}

}  // namespace ostrel::tools
