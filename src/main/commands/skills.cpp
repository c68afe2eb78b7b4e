// The skill commands: thin adapters over the skill service the start-up
// hook registers.
#include <fmt/format.h>

#include "chat/chat_manager.hpp"
#include "chat/skills/skill_load.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::main {
namespace {

using infra::Json;

// The focus answer: the focused skill and its handles (null when cleared),
// the session's loaded skills in byte order and the session id.
infra::OrderedJson focus_answer(const std::optional<skills::SkillSessionHandle>& handle,
                                const runtime::SessionSkillState& state, const std::string& session_id) {
  // An ordered object keeps its keys in the order they are set below.
  infra::OrderedJson answer = infra::OrderedJson::object();
  // The name and the handle come from the same optional, so they are either both present or both
  // null.
  answer["active_skill"] = handle ? infra::OrderedJson(handle->name) : infra::OrderedJson(nullptr);
  answer["handle"] = handle ? infra::write_json(*handle) : infra::OrderedJson(nullptr);
  answer["loaded_skills"] = state.to_vec();
  answer["session_id"] = session_id;
  return answer;
}

}  // namespace

void register_skill_commands(CommandTable& table) {
  table.add("skill_info", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    // The service's result goes straight to `answer`; the writer runs for a document, while an
    // error is passed on.
    return answer(service->info(name), [](const skills::SkillInfoDocument& document) {
      return infra::write_json(document);
    });
  });
  table.add("skill_focus", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    OSTREL_TRY(name, args.optional<std::string>("name"));
    // A missing name, an empty one and one of blanks alone all end up empty, which means "clear
    // the focus". "  notes " is looked up as "notes".
    const std::string wanted(infra::trim_whitespace(name.value_or("")));
    std::optional<skills::SkillSessionHandle> handle;
    // The session map stays locked while the skill is resolved, focused and saved.
    auto changed = runtime::change_live_session_state(
        *manager->sessions, session_id, [&](runtime::SessionState& state) -> std::expected<void, std::string> {
          if (wanted.empty()) {
            state.skills.clear_active();
          } else {
            // From here on the resolved skill's own name is used, not the caller's text, so the
            // focus, the error and the handle all speak of the same skill.
            auto skill = service->resolve_exact(wanted);
            if (!skill) return std::unexpected(std::move(skill.error()));
            // Focusing does not load: a skill that exists but is not loaded in this session is
            // refused, and the early return skips the save. The interface has to call `skill_load`
            // first.
            if (!state.skills.set_active(skill->name)) {
              return std::unexpected(
                  fmt::format("SKILL_NOT_LOADED: focus requires skill '{}' to be loaded first", skill->name));
            }
            auto made = service->session_handle(skill->name);
            if (!made) return std::unexpected(std::move(made.error()));
            // Filled through the reference capture and only on this branch, so after clearing it
            // is still empty and the answer carries nulls.
            handle = std::move(*made);
          }
          // Saving comes last, for clearing as well as for focusing, and its result is the result
          // of the whole change: a failed save fails the command.
          return runtime::persist_session_runtime_state(state);
        });
    if (!changed) return std::unexpected(std::move(changed.error()));
    // The loaded skills are taken from the state the change returned, not read again from the
    // session map, so the answer matches the change just made.
    return IpcJson(focus_answer(handle, changed->skills, session_id));
  });
  // Runs on a worker: the load reads the skill's files and walks its folders.
  table.add("skill_load", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(service, args.state<skills::SkillService>("skillService"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    // The name is not trimmed here as it is for the focus, so surrounding blanks are part of what
    // is looked up. An unknown skill is refused before the registry is fetched.
    auto skill = service->resolve_exact(name);
    if (!skill) return std::unexpected(std::move(skill.error()));
    // The load works on a registry obtained from the service, and getting it can fail by itself,
    // with its own error.
    auto registry = service->manager_clone();
    if (!registry) return std::unexpected(std::move(registry.error()));
    // Takes the resolved name and the session id; the manager is passed along so the load can
    // reach that session.
    auto loaded = chat::skill_load_command(*registry, *manager, session_id, skill->name);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return IpcJson(std::move(*loaded));
  });
}

}  // namespace ostrel::main
