#include "skills/skill_script_selection.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/skill_script_ids.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

Json valid_scripts_json(std::string_view skill_name, const std::vector<runtime::SkillRunnableScript>& scripts) {
  Json listed = Json::array();
  for (const auto& script : scripts) {
    listed.push_back({{"script_id", script.id},
                      {"script_ref", canonical_skill_script_ref(skill_name, script.relative_path)},
                      {"runner", runtime::skill_script_runner_name(script.runner)}});
  }
  return listed;
}

ResolvedSkillScriptSelection select_runnable(std::string_view skill_name, const runtime::SkillRunnableScript& script) {
  return {.script_id = script.id,
          .script_ref = canonical_skill_script_ref(skill_name, script.relative_path),
          .relative_path = fs::path(script.relative_path)};
}

// A value of the request quoted before the skill's name in a message: cut
// short, so that a cut of the whole message (an error text is shortened to a
// few hundred characters on its way to the model) never loses the name.
std::string quoted_value(std::string_view value) { return infra::truncate_chars(value, 80); }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::string canonical_skill_script_ref(std::string_view skill_name, std::string_view relative_path) {
  return fmt::format("@skillfs:{}/{}", infra::trim_whitespace(skill_name), relative_path);
}

std::string skill_script_selection_error(std::string_view error_code, std::string_view message,
                                         std::string_view skill_name, const fs::path& skill_dir,
                                         std::optional<std::string_view> requested_script_id,
                                         std::optional<std::string_view> requested_script_ref,
                                         std::optional<std::string_view> resolved_path,
                                         const SkillScriptRequestEcho& request) {
  const auto scripts = runtime::collect_runnable_skill_scripts(skill_dir);
  // Only what was given, so the model can send it back unchanged; the only
  // script of the skill is named for it.
  Json retry{{"action", "run_script"}, {"name", skill_name}};
  if (!request.args.empty()) retry["args"] = request.args;
  if (request.cwd_ref && !infra::trim_whitespace(*request.cwd_ref).empty())
    retry["cwd_ref"] = infra::trim_whitespace(*request.cwd_ref);
  if (!request.output_refs.empty()) retry["output_refs"] = request.output_refs;
  if (scripts.size() == 1) {
    retry["script_id"] = scripts.front().id;
    retry["script_ref"] = canonical_skill_script_ref(skill_name, scripts.front().relative_path);
  }
  if (request.timeout_sec) retry["timeout_sec"] = *request.timeout_sec;
  const auto or_null = [](std::optional<std::string_view> text) { return text ? Json(*text) : Json(nullptr); };
  Json error{{"success", false},
             {"action", "run_script"},
             {"tool_action", "run_script"},
             {"status", "failed"},
             {"error_code", error_code},
             {"error", message},
             {"message", message},
             {"selection_error", true},
             {"suppress_source", true},
             {"skill", skill_name},
             {"requested_script_id", or_null(requested_script_id)},
             {"requested_script_ref", or_null(requested_script_ref)},
             {"resolved_path", resolved_path ? Json(infra::utf8_decode_lossy(*resolved_path)) : Json(nullptr)},
             {"valid_scripts", valid_scripts_json(skill_name, scripts)},
             {"retry_input", std::move(retry)}};
  return infra::json_dump(error);
}

std::expected<ResolvedSkillScriptSelection, std::string> resolve_skill_script_selection(
    std::string_view skill_name, const fs::path& skill_dir, const std::optional<std::string>& script_id,
    const std::optional<std::string>& script_ref, const SkillScriptRequestEcho& request) {
  const std::string root = "@skillfs:" + std::string(infra::trim_whitespace(skill_name));

  const std::string_view id = script_id ? infra::trim_whitespace(*script_id) : std::string_view();
  if (!id.empty()) {
    auto found = runtime::find_runnable_skill_script_by_id(skill_dir, id);
    if (!found) {
      return std::unexpected(skill_script_selection_error(
          "SKILL_SCRIPT_SELECTION_INVALID",
          fmt::format("Unknown script_id '{}' for skill '{}'", quoted_value(id), skill_name),
          skill_name, skill_dir, id, script_ref ? std::optional<std::string_view>(*script_ref) : std::nullopt,
          std::nullopt, request));
    }
    return select_runnable(skill_name, *found);
  }

  const std::string_view reference = script_ref ? infra::trim_whitespace(*script_ref) : std::string_view();
  if (!reference.empty()) {
    std::string_view remainder = reference;
    const std::string own = root + "/";
    const std::string own_untrimmed = fmt::format("@skillfs:{}/", skill_name);
    if (reference.starts_with(own)) remainder.remove_prefix(own.size());
    else if (reference.starts_with(own_untrimmed)) remainder.remove_prefix(own_untrimmed.size());
    else if (reference.starts_with("@skillfs:"))
      return std::unexpected(fmt::format("SKILL_SCRIPT_REF_SKILL_MISMATCH: script_ref '{}' does not belong to skill '{}'",
                                         quoted_value(reference), skill_name));
    else if (reference.starts_with("@"))
      return std::unexpected("SKILL_SCRIPT_REF_INVALID: run_script expects @skillfs:<name>/scripts/... or scripts/...");

    remainder = infra::trim_whitespace(remainder);
    while (remainder.starts_with('/')) remainder.remove_prefix(1);
    if (remainder.empty()) return std::unexpected("SKILL_SCRIPT_REF_REQUIRED: run_script requires script_ref");

    std::vector<std::string> components;
    for (const auto& part : fs::path(remainder)) {
      const std::string text = part.string();
      if (text.empty() || text == ".") continue;
      if (text == ".." || part.has_root_directory() || text == "/")
        return std::unexpected(
            "SKILL_SCRIPT_REF_INVALID: script_ref must not contain traversal or absolute path components");
      components.push_back(text);
    }
    if (components.size() < 2 || components.front() != "scripts")
      return std::unexpected("SKILL_SCRIPT_REF_INVALID: run_script only executes bundled files under scripts/.");
    const std::string joined = fmt::format("{}", fmt::join(components, "/"));
    if (auto allowed = validate_skill_relative_path_access(joined, SkillPathAccessMode::FileRead); !allowed)
      return std::unexpected(std::move(allowed.error()));

    const std::string shown = skill_path_slash_form(joined);
    std::string derived_id = runtime::skill_script_id_from_relative_path(shown);
    for (const auto& script : runtime::collect_runnable_skill_scripts(skill_dir)) {
      if (script.relative_path == shown) {
        derived_id = script.id;
        break;
      }
    }
    return ResolvedSkillScriptSelection{
        .script_id = std::move(derived_id), .script_ref = root + "/" + joined, .relative_path = fs::path(joined)};
  }

  const auto scripts = runtime::collect_runnable_skill_scripts(skill_dir);
  if (scripts.size() == 1) return select_runnable(skill_name, scripts.front());
  return std::unexpected(skill_script_selection_error(
      "SKILL_SCRIPT_SELECTION_REQUIRED",
      fmt::format("run_script requires script_id or script_ref for skill '{}' because {} runnable scripts are available",
                  skill_name, scripts.size()),
      skill_name, skill_dir, std::nullopt, std::nullopt, std::nullopt, request));
}

std::expected<runtime::FsPathIntent, std::string> skill_script_arg_path_intent(
    const runtime::ToolSessionState& session, std::string_view arg, std::optional<std::string_view> option) {
  if (option) {
    std::string_view word = infra::trim_whitespace(*option);
    while (word.starts_with('-')) word.remove_prefix(1);
    const std::string lower = infra::ascii_lowercase(word);
    if (contains_any(lower, {"workspace", "output", "out", "dest", "destination", "export", "save", "result", "report",
                             "cache", "log"}))
      return runtime::FsPathIntent::write;
    if (contains_any(lower, {"input", "source", "config", "template", "dataset", "data", "file", "path"}))
      return runtime::FsPathIntent::read;
  }
  auto parsed = runtime::parse_handle_ref(arg);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (infra::ascii_lowercase(parsed->token) == "@session") return runtime::FsPathIntent::write;
  const auto entry = session.path_handles.find(parsed->token);
  if (entry == session.path_handles.end()) return runtime::FsPathIntent::read;
  if (entry->second.writable) return runtime::FsPathIntent::write;
  if (entry->second.readable) return runtime::FsPathIntent::read;
  return std::unexpected(
      fmt::format("PATH_HANDLE_NOT_USABLE: '{}' is neither readable nor writable", parsed->token));
}

bool skill_script_arg_looks_like_handle(const runtime::ToolSessionState& session, std::string_view text) {
  auto parsed = runtime::parse_handle_ref(infra::trim_whitespace(text));
  if (!parsed) return false;
  const std::string lower = infra::ascii_lowercase(parsed->token);
  if (lower == "@skill" || lower == "@session") return true;
  if (parsed->token.starts_with("@skillfs:") || parsed->token.starts_with("@skill:")) return true;
  return session.path_handles.contains(parsed->token);
}

Json build_python_args_for_skill_script(const runtime::ToolSessionState& session,
                                        const std::vector<std::string>& args) {
  auto intent_of = [&](std::string_view value, std::optional<std::string_view> option) {
    auto intent = skill_script_arg_path_intent(session, value, option);
    return intent && *intent == runtime::FsPathIntent::write ? "write" : "read";
  };
  Json built = Json::array();
  for (std::size_t i = 0; i < args.size();) {
    const std::string token(infra::trim_whitespace(args[i]));
    if (!token.empty() && token.starts_with('-')) {
      if (i + 1 < args.size()) {
        const std::string next(infra::trim_whitespace(args[i + 1]));
        if (!next.starts_with('-')) {
          if (skill_script_arg_looks_like_handle(session, next)) {
            built.push_back({{"flag", token},
                             {"value_kind", "path"},
                             {"value_ref", next},
                             {"path_intent", intent_of(next, token)}});
          } else {
            built.push_back({{"flag", token}, {"value_kind", "literal"}, {"value_ref", next}});
          }
          i += 2;
          continue;
        }
      }
      built.push_back({{"flag", token}, {"value_kind", "flag"}});
      ++i;
      continue;
    }
    if (skill_script_arg_looks_like_handle(session, token)) {
      built.push_back({{"value_kind", "path"}, {"value_ref", token}, {"path_intent", intent_of(token, std::nullopt)}});
    } else {
      built.push_back({{"value_kind", "literal"}, {"value_ref", token}});
    }
    ++i;
  }
  return built;
}

}  // namespace ostrel::skills
