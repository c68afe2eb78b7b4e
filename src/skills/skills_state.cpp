#include "skills/skills_state.hpp"

#include <mutex>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {
namespace {

// Each change of the store is one read, change and write of the whole file;
// this keeps two of them in one process from losing one another's change.
std::mutex& state_store_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string current_time() { return infra::format_rfc3339(infra::now()); }

}  // namespace

void normalize_state_store(SkillsStateStore& store) {
  std::map<std::string, SkillStateEntry> kept;
  for (auto& [name, entry] : store.skills) {
    if (entry.reason) {
      std::string_view trimmed = infra::trim_whitespace(*entry.reason);
      entry.reason = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    }
    if (entry.reason || entry.disabled) kept.emplace(name, std::move(entry));
  }
  store.skills = std::move(kept);
}

std::string write_state_store_text(const SkillsStateStore& store) {
  return infra::json_dump(infra::write_json(store), 2);
}

std::optional<SkillsStateStore> read_state_store_text(std::string_view text) {
  // The JSON parser would look through a byte-order mark; the file allows none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto read = infra::read_json_text<SkillsStateStore>(text);
  if (!read) return std::nullopt;
  normalize_state_store(*read);
  return std::move(*read);
}

SkillsStateStore SkillManager::read_state_store() const {
  if (!paths_.state_file) return {};
  auto bytes = infra::read_own_record_bytes(*paths_.state_file);
  if (!bytes || !infra::is_valid_utf8(*bytes)) return {};
  return read_state_store_text(*bytes).value_or(SkillsStateStore{});
}

std::expected<void, std::string> SkillManager::write_state_store(SkillsStateStore store) const {
  if (!paths_.state_file) return std::unexpected("User skills state path unavailable");
  if (auto folder = infra::ensure_dir(paths_.state_file->parent_path()); !folder) {
    return std::unexpected(folder.error());
  }
  normalize_state_store(store);
  store.updated_at = current_time();
  return infra::write_file_atomic(*paths_.state_file, write_state_store_text(store));
}

std::expected<void, std::string> SkillManager::set_disabled_state(std::string_view name, bool disabled,
                                                                  std::optional<std::string> reason) const {
  std::lock_guard lock(state_store_mutex());
  SkillsStateStore store = read_state_store();
  if (disabled) {
    SkillStateEntry& entry = store.skills[std::string(name)];
    entry.disabled = true;
    entry.reason = std::move(reason);
    entry.updated_at = current_time();
  } else {
    store.skills.erase(std::string(name));
  }
  return write_state_store(std::move(store));
}

std::expected<void, std::string> SkillManager::clear_skill_state(std::string_view name) const {
  std::lock_guard lock(state_store_mutex());
  SkillsStateStore store = read_state_store();
  store.skills.erase(std::string(name));
  return write_state_store(std::move(store));
}

}  // namespace ostrel::skills
