/*
 * Runs one call of the skills tool and carries its session state in and out. The registered
 * handler builds a working copy of the session, `tool_skills` repairs and reads the input, and one
 * chain of tests picks the action; the order of those tests decides which error is seen first.
 * Create and update share a path: refusal check, request, stored draft, then the action itself.
 * Afterwards the handler splits the working copy again, the tool part to the call and the skill
 * part to the session store, from where a running turn can adopt it.
 */
#include "chat/skills/skills_tool.hpp"

#include "chat/skills/skill_create_action.hpp"
#include "chat/skills/skill_history_actions.hpp"
#include "chat/skills/skill_lifecycle.hpp"
#include "chat/skills/skill_mutation_draft.hpp"
#include "chat/skills/skill_mutation_request.hpp"
#include "chat/skills/skill_package_actions.hpp"
#include "chat/skills/skill_package_install_action.hpp"
#include "chat/skills/skill_load.hpp"
#include "chat/skills/skill_script_run_action.hpp"
#include "chat/skills/skill_update_action.hpp"

#include <fmt/format.h>

#include "chat/approvals/approval_gate.hpp"
#include "chat/chat_manager.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/text/ascii.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_resource_actions.hpp"
#include "skills/skills_input.hpp"
#include "skills/skills_list.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

constexpr std::string_view invalid_name = "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'";

// The working folder each changing action needs, by its label.
std::optional<std::string_view> location_label(std::string_view action) {
  // An action without a label here skips the working-folder step in `tool_skills`. Install is
  // absent because it returns before that step is reached.
  if (action == "create") return "Create user skill";
  if (action == "update") return "Update user skill";
  if (action == "enable") return "Enable user skill";
  if (action == "disable") return "Disable user skill";
  if (action == "delete") return "Delete user skill";
  if (action == "restore") return "Restore user skill";
  return std::nullopt;
}

// Exact, case-sensitive match. Keep this list in step with the branches of `tool_skills`: its last
// statement takes whatever is left as run_script, so an action named here without a branch of its
// own would be run as a script.
bool is_known_action(std::string_view action) {
  return infra::is_one_of(action, {"list", "load", "read_resource", "materialize_resource", "run_script", "export",
                                   "create", "update", "preview_install", "repair_package", "install", "disable",
                                   "enable", "delete", "history", "restore"});
}

// Blank text counts as absent: "  my-fork " gives "my-fork", while "   " gives none. An official
// skill with a blank fork name is therefore treated as if no fork name had been sent.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(infra::trim_whitespace(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The request built from the arguments (edits only for an update) and its
// draft written, then the create or the update itself.
std::expected<Json, std::string> run_mutation(const SkillsToolCall& call, const skills::SkillManager& manager,
                                              const skills::SkillsArgs& args, const std::vector<std::string>& flags) {
  // The action must be create or update and the name must be set, since `*args.name` is read below
  // without a check. `tool_skills` has settled both before it calls this.
  const bool update = args.action == "update";
  const std::vector<std::string> change_scope = skills::normalize_change_scope(args.change_scope);
  // A refused change drafts nothing.
  if (auto refused = skill_mutation_refusal(manager, args)) return std::unexpected(std::move(*refused));
  // Edits sent with a create are left out here rather than refused. A request that cannot be built
  // ends the call before any draft is stored.
  auto built = build_skill_mutation_request_from_inputs(call.session, call.request_id,
                                                        {.skill_md = args.skill_md,
                                                         .skill_manifest = args.skill_manifest,
                                                         .source_dir_ref = args.source_dir_ref,
                                                         .files = args.files,
                                                         .remove_paths = args.remove_paths,
                                                         .edits = update ? args.edits : std::nullopt});
  if (!built) return std::unexpected(std::move(built.error()));
  // The draft is stored before the action starts, so a draft that cannot be written stops the
  // change while the skill is still untouched.
  auto draft = persist_skill_mutation_draft(call.session, call.request_id, call.tool_call_id, args.action, *args.name,
                                            built->request);
  if (!draft) return std::unexpected(std::move(draft.error()));
  if (update) {
    // The update request holds `mutation` and `draft` by reference, so `built` and `draft` must
    // stay alive until the action returns. They do as long as the action finishes inside this
    // call; handing the request to later work would leave both references dangling.
    return update_skill_action(call, manager,
                               {.name = *args.name,
                                .fork_name = trimmed_or_none(args.fork_name),
                                .reason = args.reason,
                                .change_scope = change_scope,
                                .mutation = *built,
                                .draft = *draft,
                                .input_warnings = flags});
  }
  return create_skill_action(call, manager,
                             {.name = *args.name,
                              .skill_template = skills::SkillTemplate::from_optional(args.skill_template),
                              .description = args.description,
                              .from_official = trimmed_or_none(args.from_official),
                              .reason = args.reason,
                              .change_scope = change_scope,
                              .mutation = *built,
                              .draft = *draft,
                              .input_warnings = flags});
}

}  // namespace

// Takes the arguments as they were read, so it trims the names and normalizes the scope itself and
// needs no preparation by the caller. None means "no objection found here", not "valid": a missing
// name also gives none, and `tool_skills` reports that one itself.
std::optional<std::string> skill_mutation_refusal(const skills::SkillManager& manager, const skills::SkillsArgs& args) {
  if (!args.name) return std::nullopt;
  const std::vector<std::string> change_scope = skills::normalize_change_scope(args.change_scope);
  if (args.action == "create") return create_refusal(manager, trimmed_or_none(args.from_official), change_scope);
  if (args.action != "update") return std::nullopt;
  // The target lookup doubles as the check. Its error text becomes the refusal, and the skill it
  // finds is dropped here.
  auto target = update_target(manager, *args.name, trimmed_or_none(args.fork_name), change_scope);
  if (!target) return std::move(target.error());
  return std::nullopt;
}

// Every failure comes back as the error text of the expected value. The branches go from actions
// that need no skill name to those that do, so moving one past the name check changes which
// arguments it demands.
std::expected<Json, std::string> tool_skills(const SkillsToolCall& call) {
  // Repair runs before reading, so the reader sees the repaired input and not the raw one. The
  // flags that record the repairs travel on to create and update as input warnings.
  auto repaired = skills::normalize_skills_input(call.input);
  if (!repaired) return std::unexpected(std::move(repaired.error()));
  auto args = skills::read_skills_args(repaired->input);
  if (!args) return std::unexpected(std::move(args.error()));
  // A fresh registry and a full discovery on every call, whatever the action.
  const skills::SkillManager manager(skills::SkillPaths::from_user_data_paths());
  // Only the list action reads this returned collection; the other branches hand the manager to
  // their handlers.
  const auto discovered = manager.discover_all_skills();
  const std::string& action = args->action;
  // Unknown actions stop here, before a branch can ask for a folder or touch the session.
  if (!is_known_action(action)) {
    return std::unexpected(fmt::format(
        "Unknown action: {}. Use 'list', 'load', 'read_resource', 'materialize_resource', 'run_script', 'export', "
        "'create', 'update', 'preview_install', 'repair_package', 'install', 'disable', 'enable', 'delete', "
        "'history', or 'restore'",
        action));
  }

  if (action == "list") {
    return skills::build_skills_list_payload(manager, skills::filter_user_visible_skills(discovered),
                                             call.session.skills);
  }
  // Both actions address a resource by its id, so they return before the skill name is required.
  // The id is checked first: a materialize call lacking both the id and `dest_ref` hears about the
  // id.
  if (action == "read_resource" || action == "materialize_resource") {
    const auto resource_id = skills::normalize_optional_text(args->resource_id);
    if (!resource_id) return std::unexpected(fmt::format("resource_id required for {} action", action));
    if (action == "read_resource") return skills::run_skills_read_resource_action(manager, call.session, *resource_id);
    const auto dest_ref = skills::normalize_optional_text(args->dest_ref);
    if (!dest_ref) return std::unexpected("dest_ref required for materialize_resource action");
    return skills::run_skills_materialize_resource_action(manager, call.session, *resource_id, *dest_ref);
  }
  if (action == "repair_package") {
    if (!args->package_ref) return std::unexpected("package_ref is required for repair_package");
    return repair_skill_package_action(call.session, manager, *args->package_ref, args->target_name);
  }
  if (action == "preview_install" || action == "install") {
    // Preview and install resolve their source through the same call, so both accept the same
    // inputs. The action is passed along too, and the resolved source is moved into whichever of
    // the two runs.
    auto source = resolve_skill_install_input_source(call.session, args->package_ref, args->source_dir_ref, action);
    if (!source) return std::unexpected(std::move(source.error()));
    if (action == "preview_install")
      return preview_skill_install_source_action(manager, std::move(*source), args->target_name);
    // An absent `replace_existing` counts as false, so replacing has to be requested explicitly.
    return install_skill_package_action(call, manager, std::move(*source), args->target_name,
                                        args->replace_existing.value_or(false));
  }

  // The working folder comes before the name for the actions that change a skill.
  if (auto label = location_label(action)) {
    // A failure here ends the call with its own error. An update without a name gets that error
    // first and hears about the name only once the folder is settled.
    if (auto ready = ensure_working_location_selected_for_mutation(call.manager, call.session_id, call.request_id,
                                                                   call.tool_call_id, *label);
        !ready) {
      return std::unexpected(std::move(ready.error()));
    }
  }
  // From here on the name is present, and the branches below dereference it without testing again.
  if (!args->name) return std::unexpected(fmt::format("Skill name required for {} action", action));
  // These three actions also check the form of the name, before a draft or an export is begun
  // under it.
  if ((action == "export" || action == "create" || action == "update") &&
      !skills::SkillManager::is_valid_skill_name(*args->name)) {
    return std::unexpected(std::string(invalid_name));
  }
  if (action == "enable" || action == "disable" || action == "delete")
    return handle_skill_lifecycle_action(call, manager, action, *args->name, args->reason);
  // The repair flags go only to this path, which reports them with the result of the mutation.
  if (action == "create" || action == "update") return run_mutation(call, manager, *args, repaired->flags);
  if (action == "history") return skill_history_action(manager, *args->name);
  if (action == "restore")
    return skill_restore_action(call, manager, *args->name, skills::normalize_optional_text(args->snapshot_id));
  if (action == "export") return export_skill_package_action(manager, *args->name);
  if (action == "load") return load_skill_into_session(manager, call.manager, call.session_id, call.session, *args->name);
  // What is left is run_script.
  return run_skills_run_script_action(call, manager,
                                        SkillScriptRunRequest{.name = *args->name,
                                                              .script_id = skills::normalize_optional_text(args->script_id),
                                                              .script_ref = skills::normalize_optional_text(args->script_ref),
                                                              .args = args->args.value_or(std::vector<std::string>{}),
                                                              .cwd_ref = args->cwd_ref,
                                                              .output_refs = args->output_refs.value_or(std::vector<std::string>{}),
                                                              .timeout_sec = args->timeout_sec});
}

// Each field is replaced whole, not merged, so entries that only the target had are gone
// afterwards. Both publishing to the store and adopting from it go through here: a new skill field
// of the session state has to be added to this list, or it is lost in both directions.
void copy_skill_session_state(const runtime::SessionState& from, runtime::SessionState& to) {
  to.skills = from.skills;
  to.skill_doc_cache = from.skill_doc_cache;
  to.skill_resource_content_cache = from.skill_resource_content_cache;
  to.skill_resource_states = from.skill_resource_states;
}

// With an empty session id, or when the store has no such session, the turn's copy stays as it
// was; it is not cleared.
void adopt_published_skill_session_state(ChatManager& manager, std::string_view session_id,
                                         runtime::SessionState& turn_session) {
  if (session_id.empty()) return;
  if (auto stored = runtime::find_session_state(*manager.sessions, std::string(session_id)))
    copy_skill_session_state(*stored, turn_session);
}

// The handler works on a copy between two moments, reading the store before the action and writing
// it after, so the stored session does not show the action's changes to the copy until it ends.
void register_skills_tool(ToolHandlers& handlers, llm::ToolDefinition definition) {
  handlers.add(std::move(definition), [](const ToolCallContext& context) -> std::expected<Json, std::string> {
    const std::string session_id(context.session_id);
    // A session the store does not know starts from an empty state, so the action still runs.
    runtime::SessionState state =
        runtime::find_session_state(*context.manager.sessions, session_id).value_or(runtime::SessionState{});
    // Assigning through the base reference replaces only the tool part of `state`; the skill part
    // just read from the store stays. The call's own tool part wins because it may be newer than
    // the stored one.
    static_cast<runtime::ToolSessionState&>(state) = context.session;
    // `state` and the input are passed by reference, so what the action changes in the session is
    // found in `state` below. The context is set here, which lets a script run make calls through
    // other tools.
    auto result = tool_skills(SkillsToolCall{.manager = context.manager,
                                             .session_id = context.session_id,
                                             .request_id = context.request_id,
                                             .tool_call_id = context.call.id,
                                             .step = context.step,
                                             .session = state,
                                             .input = context.call.input,
                                             .context = &context});
    // The tool part goes back whatever the result was, so changes made before an error are kept.
    context.session = static_cast<const runtime::ToolSessionState&>(state);
    // A stopped call publishes no skill state, and an empty id has no session to publish to. Only
    // the skill part is written, so other fields changed in the stored session meanwhile survive.
    // The outcome of the write is ignored on purpose: it does not turn a finished action into a
    // failed one.
    if (!context.stop.stop_requested() && !session_id.empty()) {
      (void)runtime::change_session_state(*context.manager.sessions, session_id,
                                          [&](runtime::SessionState& stored) -> std::expected<void, std::string> {
                                            copy_skill_session_state(state, stored);
                                            return {};
                                          });
    }
    return result;
  });
}

}  // namespace ostrel::chat
