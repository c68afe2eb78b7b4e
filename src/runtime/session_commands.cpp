#include "runtime/session_commands.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <type_traits>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/log/log.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/held_session_index.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_folder_map.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_listing_text.hpp"
#include "runtime/stored_chat_merge.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

std::optional<std::string> loaded_skills_label(const std::vector<std::string>& names) {
  std::set<std::string> cleaned;
  for (const auto& name : names) {
    std::string_view trimmed = infra::trim_whitespace(name);
    if (!trimmed.empty()) cleaned.emplace(trimmed);
  }
  if (cleaned.empty()) return std::nullopt;
  std::string label;
  for (const auto& name : cleaned) {
    if (!label.empty()) label += ", ";
    label += name;
  }
  return label;
}

std::optional<std::string> loaded_skill_context_label(const SessionState& state) {
  return loaded_skills_label(std::vector<std::string>(state.skills.loaded_skills.begin(),
                                                      state.skills.loaded_skills.end()));
}

std::optional<std::string> load_session_runtime_loaded_skill_context(const fs::path& session_dir) {
  auto runtime = load_session_runtime_state_for_folder(session_dir);
  if (!runtime) return std::nullopt;
  return loaded_skills_label(runtime->loaded_skills);
}

std::string build_chat_history_markdown_body(const std::vector<ChatHistoryMessage>& messages) {
  std::string body;
  for (const auto& message : messages) {
    std::string_view label = message.role == "user" ? "USER" : message.role == "assistant" ? "ASSISTANT" : "SYSTEM";
    body += fmt::format("## [{}]\n\n{}\n\n", label, infra::normalize_compact_atx_headings(message.content));
  }
  return body;
}

// ---- list / get ----

std::expected<std::shared_ptr<const std::string>, std::string> list_chat_sessions_impl() {
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  auto lock = lock_sessions_index();
  HeldSessionIndex& held = ready_held_session_index(*path);
  if (!held.entries) {
    const auto& fault = held.entries.error();
    if (fault.kind == SessionIndexFileFault::Kind::missing) {
      infra::log_args("INFO",
                      "[session] Sessions index {} is missing; returning fast empty list and waiting for background "
                      "reconcile",
                      path->string());
    } else {
      std::string error = fault.kind == SessionIndexFileFault::Kind::unparsable
                              ? fmt::format("Failed to parse {}: {}", path->string(), fault.message)
                              : fault.message;
      infra::log_args("INFO",
                      "[session] Failed to load sessions index fast path; returning empty list and waiting for "
                      "background reconcile: {}",
                      error);
    }
    return std::make_shared<const std::string>("[]");
  }
  return held_session_listing_json(held);
}

std::expected<std::optional<StoredChatSession>, std::string> get_chat_session_impl(std::string_view session_id) {
  if (auto ok = validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  auto found = find_examined_session_folders(*dir, session_id);
  if (!found) return std::unexpected(found.error());
  // A readable chat outranks an unreadable one, so the best-ranked folder
  // holds a readable chat whenever any folder of the id does.
  const auto& folders = *found;
  for (const auto& folder : folders) {
    if (folder.has_chat_file && !folder.chat) {
      infra::log_args("INFO", "[session] Failed to parse stored session {}: {}",
                      (folder.path / kChatSessionFileName).string(), folder.chat.error());
    }
  }
  const ExaminedSessionFolder* best = best_ranked_examined_folder(folders);
  if (!best || !best->chat) return std::optional<StoredChatSession>{};
  return std::optional<StoredChatSession>{*best->chat};
}

// ---- save ----

infra::OrderedJson saved_chat_session_to_json(const SavedChatSession& saved) {
  auto json = session_index_entry_to_json(saved.entry);
  json["revision"] = saved.revision;
  json["merged"] = saved.merged;
  return json;
}

namespace {

// A write the page asked for that failed: the command answers with the
// error, and every window hears of it, so each page showing the
// conversation knows it is not stored.
std::unexpected<std::string> write_failed(std::string_view session_id, std::string_view what, std::string error) {
  report_write_failure({std::string(session_id), std::string(what), error});
  return std::unexpected(std::move(error));
}

}  // namespace

std::expected<SavedChatSession, std::string> save_chat_session_impl(SessionStore& store, StoredChatSession chat) {
  if (auto ok = validate_session_id(chat.id); !ok) return std::unexpected(ok.error());
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  chat = sanitize_stored_chat_session(std::move(chat));
  if (auto storable = check_chat_session_storable(stored_chat_session_to_json(chat)); !storable) {
    return std::unexpected(storable.error());
  }
  SessionIndexChangeComing index_change;

  auto resolved = resolve_or_create_session_folder_in_dir(*dir, chat.id, std::string_view(chat.title));
  if (!resolved) return write_failed(chat.id, "chat", resolved.error());
  const StoredChatSession* stored = resolved->stored_chat ? &*resolved->stored_chat : nullptr;
  // A placeholder title never replaces a real one already stored.
  if (is_placeholder_chat_title(chat.title) && stored && !is_placeholder_chat_title(stored->title)) {
    chat.title = stored->title;
  }
  const bool merged = !is_fresh_chat_save(stored, chat);
  if (merged) {
    chat = merge_stale_chat_save(*stored, std::move(chat));
    if (auto storable = check_chat_session_storable(stored_chat_session_to_json(chat)); !storable) {
      return std::unexpected(storable.error());
    }
  }
  chat.revision = (stored ? stored_chat_revision(*stored) : 0) + 1;
  std::string file_name = resolved->path.filename().string();
  std::string folder_name = infra::is_valid_utf8(file_name) ? file_name : resolved->folder_name;

  adopt_saved_session_folder(store, chat.id, folder_name, resolved->path, chat.title);

  if (auto made = infra::ensure_dir(resolved->path); !made) return write_failed(chat.id, "chat", made.error());
  if (auto written = write_stored_chat_session(resolved->path / kChatSessionFileName, chat); !written) {
    return write_failed(chat.id, "chat", written.error());
  }

  auto entry = put_session_index_entry(
      hydrate_session_index_entry_usage_from_folder(session_index_entry_from_chat(chat), resolved->path));
  if (!entry) return write_failed(chat.id, "chat", entry.error());
  return SavedChatSession{std::move(*entry), *chat.revision, merged};
}

// ---- reconcile ----

namespace {

// Reconciles the index with the folders, then answers `answer(held, reconciled)`
// under the index's lock, the held entries being the reconciled ones then.
template <typename Answer>
auto reconcile_chat_sessions(Answer answer)
    -> std::expected<std::invoke_result_t<Answer, HeldSessionIndex&, std::vector<SessionIndexEntry>&>, std::string> {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  std::vector<SessionIndexEntry> existing;
  std::uint64_t surveyed_at = 0;
  {
    auto lock = lock_sessions_index();
    const HeldSessionIndex& held = ready_held_session_index(*path);
    // An index that cannot be read or parsed is rebuilt from the folders
    // alone: the answer is what the survey finds either way.
    if (held.entries) {
      existing = *held.entries;
    } else if (held.entries.error().kind != SessionIndexFileFault::Kind::missing) {
      infra::log_args("INFO", "[session] Failed to {} sessions index {}; rebuilding: {}",
                      held.entries.error().kind == SessionIndexFileFault::Kind::unreadable ? "read" : "parse",
                      path->string(), held.entries.error().message);
    }
    surveyed_at = held.generation;
  }

  // The folders are read without the lock: other calls change the index meanwhile.
  std::uint64_t folders_surveyed_at = session_folder_map_generation(*dir);
  auto survey = survey_session_folders(*dir, StoredChatRead::header);
  if (!survey) return std::unexpected(survey.error());
  auto merged = merge_session_index_with_survey(existing, *survey);
  // The merge is the survey's last reader: its paths move into the folder map.
  remember_surveyed_session_folders(*dir, std::move(*survey), folders_surveyed_at);
  if (!merged) return std::unexpected(merged.error());

  auto lock = lock_sessions_index();
  HeldSessionIndex& held = held_session_index(*path);
  // An entry this process saved, deleted or updated since the survey began
  // is taken as it is now; the rest is what the survey found.
  std::vector<SessionIndexEntry> reconciled;
  for (auto& entry : *merged) {
    if (!held_session_index_entry_changed_since(held, entry.id, surveyed_at)) reconciled.push_back(std::move(entry));
  }
  if (held.entries) {
    for (const auto& entry : *held.entries) {
      if (held_session_index_entry_changed_since(held, entry.id, surveyed_at)) reconciled.push_back(entry);
    }
  }
  sort_session_index_entries(reconciled);
  if (!held.entries || reconciled != *held.entries) {
    if (auto written = persist_sessions_index(reconciled); !written) return std::unexpected(written.error());
  }
  return answer(held, reconciled);
}

}  // namespace

std::expected<std::vector<SessionIndexEntry>, std::string> reconcile_chat_sessions_impl() {
  return reconcile_chat_sessions(
      [](HeldSessionIndex&, std::vector<SessionIndexEntry>& reconciled) { return std::move(reconciled); });
}

std::expected<std::shared_ptr<const std::string>, std::string> reconcile_chat_sessions_listing() {
  return reconcile_chat_sessions([](HeldSessionIndex& held, std::vector<SessionIndexEntry>&) {
    return held_session_listing_json(held);
  });
}

// ---- transcript ----

std::expected<std::string, std::string> write_chat_history_markdown_impl(SessionStore& store,
                                                                         const SyncChatHistoryRequest& request) {
  if (auto ok = validate_session_id(request.session_id); !ok) return std::unexpected(ok.error());
  auto live = get_session_state(store, request.session_id);
  if (!live) return std::unexpected(live.error());
  SessionState state = std::move(*live);
  if (request.session_title && !state.title) {
    state.title = request.session_title;
    update_session_state(store, request.session_id, state);
  }
  if (auto made = infra::ensure_dir(state.session_dir); !made)
    return write_failed(request.session_id, "transcript", made.error());

  std::string now_text = chat_markdown_timestamp_now();
  std::string text = build_chat_markdown_header(state.title.value_or(std::string(kDefaultChatMarkdownTitle)),
                                                request.session_id, loaded_skill_context_label(state), now_text,
                                                now_text);
  text += build_chat_history_markdown_body(request.messages);
  if (auto written = infra::write_file_atomic(state.session_dir / kChatMarkdownFileName, text); !written) {
    return write_failed(request.session_id, "transcript", written.error());
  }
  infra::log_args("INFO", "[session] Synced chat history (session={}, messages={})",
                  infra::hash_identifier(request.session_id), request.messages.size());
  return infra::path_text(state.session_dir);
}

std::expected<std::string, std::string> sync_chat_history_impl(SessionStore& store,
                                                               const SyncChatHistoryRequest& request) {
  auto written = write_chat_history_markdown_impl(store, request);
  if (!written) return written;
  auto live = get_session_state(store, request.session_id);
  if (!live) return std::unexpected(live.error());
  const SessionState& state = *live;
  spawn_chat_markdown_ingest(
      ChatMarkdownIngestRequest{request.session_id, state.session_dir, state.title, loaded_skill_context_label(state)});
  return infra::path_text(state.session_dir / kChatMarkdownFileName);
}

// ---- delete ----

namespace {

struct TrashedFolder {
  fs::path original;
  fs::path trash;
};

// Renaming is the step that deletes: a crash after it leaves a trash folder
// no listing shows, which the next start removes; a crash before it leaves
// the session whole. A failed rename puts the earlier ones back.
std::expected<std::vector<TrashedFolder>, std::string> move_session_folders_to_trash(const fs::path& sessions_dir,
                                                                                     std::string_view session_id) {
  auto folders = session_folders_by_id_in_dir(sessions_dir, session_id);
  if (!folders) return std::unexpected(folders.error());
  std::vector<TrashedFolder> trashed;
  for (const auto& folder : *folders) {
    fs::path trash = sessions_dir / new_session_trash_name();
    std::error_code ec;
    fs::rename(folder, trash, ec);
    if (ec) {
      for (const auto& moved : trashed) {
        std::error_code back_ec;
        fs::rename(moved.trash, moved.original, back_ec);
      }
      return std::unexpected(fmt::format("Failed to delete session folder {}: {}", folder.string(), ec.message()));
    }
    trashed.push_back({folder, std::move(trash)});
  }
  remember_session_folders(sessions_dir, infra::trim_whitespace(session_id), {});
  return trashed;
}

// Answers the original paths.
std::vector<std::string> remove_trashed_session_folders(const std::vector<TrashedFolder>& trashed) {
  std::vector<std::string> removed;
  for (const auto& [original, trash] : trashed) {
    // Removed through descriptors: a link in the folder is removed, never followed.
    if (auto gone = infra::remove_tree(trash); !gone) {
      infra::log_args("INFO", "[session] Left trash folder {} of a deleted session for the next start: {}",
                      trash.string(), infra::file_error_text(gone.error()));
    }
    removed.push_back(infra::path_text(original));
  }
  return removed;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> delete_session_folders_and_state(SessionStore& store,
                                                                                    std::string_view session_id) {
  if (auto ok = validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  // The folders go and the state with them, at once for every other caller;
  // what was moved aside is removed after, while the store serves others.
  std::vector<TrashedFolder> trashed;
  auto forgotten = forget_session_state_after(store, std::string(session_id), [&]() -> std::expected<void, std::string> {
    auto moved = move_session_folders_to_trash(*dir, session_id);
    if (!moved) return std::unexpected(moved.error());
    trashed = std::move(*moved);
    return {};
  });
  if (!forgotten) return std::unexpected(forgotten.error());
  return remove_trashed_session_folders(trashed);
}

std::expected<std::vector<std::string>, std::string> delete_chat_session_impl(SessionStore& store,
                                                                              std::string_view session_id) {
  SessionIndexChangeComing index_change;
  auto removed = delete_session_folders_and_state(store, session_id);
  if (!removed) return removed;
  if (auto index = remove_session_index_entry(session_id); !index) return std::unexpected(index.error());
  return removed;
}

}  // namespace ostrel::runtime
