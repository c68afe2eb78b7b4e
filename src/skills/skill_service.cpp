/*
 * Answers skill lookups, searches and file reads from registry entries held in memory, and hands
 * changes to a SkillManager. A rescan turns the discovered skills into sorted entries and then
 * indexes them; the resolve functions use those indexes to turn a user's text into one entry.
 * Readers hold the shared lock for as long as they use an entry pointer, because the next rescan
 * replaces the entries. The changing methods take a copy of the manager and the canonical name,
 * work on disk with no lock held, and rescan once the change succeeded. The mutex is not
 * recursive, so a method must release its lock before it calls another one that locks.
 */
#include "skills/skill_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"

namespace ostrel::skills {
namespace {

std::string lowered_trimmed(std::string_view text) { return infra::ascii_lowercase(infra::trim_whitespace(text)); }

// Lower-cases and trims the texts but not the key, so callers must pass a key already in lower
// case. The match is a substring: key "pdf" is found in " PDF Tools". An empty key would match
// whatever the text is.
bool any_contains(std::initializer_list<std::string_view> texts, const std::string& key) {
  return std::ranges::any_of(texts, [&](std::string_view text) {
    return lowered_trimmed(text).find(key) != std::string::npos;
  });
}

}  // namespace

// A manifest that fails to load does not drop the skill. The error becomes a diagnostic, and the
// identity is then worked out without a manifest, so the skill can still be listed, resolved and
// described.
SkillRegistryEntry SkillRegistry::entry_for_info(const SkillManager&, const SkillInfo& info) {
  SkillRegistryEntry entry{.name = info.name, .install_state = {}, .diagnostics = {}, .info = info, .identity = {}};
  std::optional<SkillManifestDocument> manifest;
  if (auto loaded = SkillManager::load_skill_manifest_from_dir_with_name(info.path, info.name); loaded) {
    manifest = std::move(*loaded);
  } else {
    const std::string& text = loaded.error();
    // The code is the text before the first colon: "BAD_FIELD: no name" gives "BAD_FIELD". Without
    // a colon, find returns npos and substr takes the whole text. A text that starts with a colon
    // leaves the code empty, hence the fallback below.
    std::string code(infra::trim_whitespace(std::string_view(text).substr(0, text.find(':'))));
    if (code.empty()) code = "SKILL_DIAGNOSTIC";
    entry.diagnostics.push_back({std::move(code), text});
  }
  entry.identity = SkillManager::skill_identity_from_dir_with_name(info.path, info.name, manifest);
  SkillInstallState& state = entry.install_state;
  state.source = info.is_user_skill() ? "user" : "official";
  state.status = info.disabled ? "disabled" : "active";
  state.visibility = info.system_capability ? "system" : "public";
  // The alias is taken from the manifest itself, while author, description and version come from
  // the identity. A skill whose manifest is absent or failed to load therefore has an empty alias
  // and stays out of the alias index.
  state.alias = manifest && manifest->alias ? *manifest->alias : std::string();
  state.author = entry.identity.author;
  state.description = entry.identity.description;
  state.version = entry.identity.version;
  state.manifest_present = manifest.has_value();
  state.can_disable = info.can_disable;
  state.can_delete = info.can_delete;
  state.can_export = info.can_export;
  return entry;
}

// Callers must hold the write lock, except the SkillService constructor, where no other handle
// exists yet. The new entries are built aside and then swapped in, and the indexes must be rebuilt
// right after, since they still refer to the old vector.
void SkillRegistry::rescan() {
  std::vector<SkillRegistryEntry> entries;
  for (const auto& [name, info] : manager_.discover_all_skills()) entries.push_back(entry_for_info(manager_, info));
  // This order is the registry order that the indexes and the tie-breaking in the identity order
  // build on.
  std::ranges::sort(entries, {}, &SkillRegistryEntry::name);
  entries_ = std::move(entries);
  index_entries();
}

// Stores positions and raw pointers into entries_, so entries_ must not grow, shrink or be
// reordered afterwards without another call.
void SkillRegistry::index_entries() {
  by_name_.clear();
  by_identity_.clear();
  by_alias_.clear();
  by_identity_order_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const SkillRegistryEntry& entry = entries_[i];
    by_name_[entry.name].push_back(i);
    // An entry with no identity name is left out here, so an empty key finds nothing, but it still
    // gets a place in by_identity_order_, where the empty name sorts first.
    if (!entry.identity.name.empty()) by_identity_[entry.identity.name].push_back(i);
    const SkillInstallState& state = entry.install_state;
    // A disabled skill gives up its alias, so it can share one with an active skill without making
    // lookups ambiguous. This is why set_enabled has to check the alias before it brings a skill
    // back.
    if (state.status == "active" && !state.alias.empty()) by_alias_[state.alias].push_back(i);
    by_identity_order_.push_back(&entry);
  }
  // The sort has to be stable: the pointers were added in registry order, and equal identity names
  // must keep it.
  std::ranges::stable_sort(by_identity_order_, {}, [](const SkillRegistryEntry* e) { return e->identity.name; });
}

// An unknown key gives an empty vector, not an error. The pointers lead into entries_ and last
// until the next rescan.
std::vector<const SkillRegistryEntry*> SkillRegistry::at(const Positions& positions, std::string_view key) const {
  std::vector<const SkillRegistryEntry*> found;
  if (auto it = positions.find(key); it != positions.end()) {
    for (std::size_t i : it->second) found.push_back(&entries_[i]);
  }
  return found;
}

// Demands exactly one candidate. The ambiguity code also covers duplicate identity names and, when
// called from info, a search with several hits.
std::expected<const SkillRegistryEntry*, std::string> SkillRegistry::single_entry_resolve_match(
    std::string_view query, const std::vector<const SkillRegistryEntry*>& candidates) {
  if (candidates.empty()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", query));
  if (candidates.size() > 1) return std::unexpected(fmt::format("SKILL_ALIAS_AMBIGUOUS: '{}'", query));
  return candidates.front();
}

// Has three outcomes: an entry, an error when the text is ambiguous, or a null pointer when
// nothing matches. The first index with a hit decides, so a registry name "pdf" wins over another
// skill's alias "pdf". The text must already be trimmed, and its case matters.
std::expected<const SkillRegistryEntry*, std::string> SkillRegistry::resolve_exact_entry_optional(
    std::string_view trimmed) const {
  // Several entries under one registry name are no error here; the first one is taken.
  if (auto by_name = at(by_name_, trimmed); !by_name.empty()) return by_name.front();
  if (auto by_identity = at(by_identity_, trimmed); !by_identity.empty()) {
    return single_entry_resolve_match(trimmed, by_identity);
  }
  if (auto by_alias = at(by_alias_, trimmed); !by_alias.empty()) return single_entry_resolve_match(trimmed, by_alias);
  return nullptr;
}

// Turns the null outcome into SKILL_NOT_FOUND, so a caller that has checked for success can
// dereference the entry pointer without a null check.
std::expected<const SkillRegistryEntry*, std::string> SkillRegistry::resolve_exact_entry(std::string_view name) const {
  const std::string_view trimmed = infra::trim_whitespace(name);
  if (trimmed.empty()) return std::unexpected("SKILL_NOT_FOUND: empty skill name");
  auto found = resolve_exact_entry_optional(trimmed);
  if (!found) return found;
  if (!*found) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", trimmed));
  return found;
}

SkillListItem list_item_for_entry(const SkillRegistryEntry& entry) {
  const SkillInstallState& state = entry.install_state;
  return SkillListItem{.name = entry.identity.name,
                       .alias = state.alias,
                       .author = state.author,
                       .description = state.description,
                       .version = state.version,
                       .source = state.source,
                       .status = state.status,
                       .visibility = state.visibility,
                       .can_disable = state.can_disable,
                       .can_delete = state.can_delete,
                       .can_export = state.can_export};
}

// The first scan needs no lock, because no copy of this handle can exist before the constructor
// returns.
SkillService::SkillService(SkillManager manager) : shared_(std::make_shared<Shared>(std::move(manager))) {
  shared_->registry.rescan();
}

std::expected<SkillService, std::string> SkillService::from_app() {
  auto manager = SkillManager::create();
  if (!manager) return std::unexpected(std::move(manager.error()));
  return SkillService(std::move(*manager));
}

// Can be const because the change happens behind the shared pointer. The disk is scanned while the
// write lock is held, so readers wait until the entries and indexes agree again.
std::expected<void, std::string> SkillService::invalidate() const {
  std::unique_lock lock(shared_->mutex);
  shared_->registry.rescan();
  return {};
}

// Hands out a copy, so the changing methods can do slow disk work without keeping readers or a
// rescan waiting.
std::expected<SkillManager, std::string> SkillService::manager_clone() const {
  std::shared_lock lock(shared_->mutex);
  return shared_->registry.manager();
}

// Returns the name as a copy rather than the entry pointer, which another thread's rescan could
// invalidate as soon as the lock is released.
std::expected<std::string, std::string> SkillService::canonical_name(std::string_view name) const {
  std::shared_lock lock(shared_->mutex);
  auto entry = shared_->registry.resolve_exact_entry(name);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return (*entry)->name;
}

std::expected<SkillInfo, std::string> SkillService::resolve_exact(std::string_view name) const {
  std::shared_lock lock(shared_->mutex);
  auto entry = shared_->registry.resolve_exact_entry(name);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return (*entry)->info;
}

// Both handles are built from the registry name, whatever the caller typed: the alias "pdf" of a
// skill "pdf-tools" gives "@skillfs:pdf-tools".
std::expected<SkillSessionHandle, std::string> SkillService::session_handle(std::string_view name) const {
  auto canonical = canonical_name(name);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return SkillSessionHandle{*canonical, "@skillfs:" + *canonical, "@skillws:" + *canonical};
}

// Disabling only takes an alias out of use, so it goes straight to the manager. Enabling brings
// the alias back into the index, so it first looks on disk for an enabled skill that already uses
// it.
std::expected<SkillInfo, std::string> SkillService::set_enabled(std::string_view name, bool enabled) const {
  auto manager = manager_clone();
  auto canonical = canonical_name(name);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  std::expected<SkillInfo, std::string> changed;
  if (!enabled) {
    changed = manager->disable_skill(*canonical, std::string("skill-service"));
  } else {
    // The name was resolved from memory, which may be older than the disk, so the skill is looked
    // up again and may turn out to be gone.
    const auto fresh = manager->discover_all_skills();
    const auto found = fresh.find(*canonical);
    if (found == fresh.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", *canonical));
    // A skill that is already enabled holds its alias already, so the check is skipped.
    if (found->second.disabled) {
      auto own = SkillManager::load_skill_manifest_from_dir_with_name(found->second.path, *canonical);
      // An unreadable manifest of the skill itself stops the change, because its alias is unknown.
      // An unreadable manifest of another skill is passed over in the loop below.
      if (!own) return std::unexpected(std::move(own.error()));
      const std::string alias = *own && (*own)->alias ? *(*own)->alias : std::string();
      if (!alias.empty()) {
        for (const auto& [other_name, other] : manager->discover_user_visible_enabled_skills()) {
          if (other_name == *canonical) continue;
          auto theirs = SkillManager::load_skill_manifest_from_dir_with_name(other.path, other_name);
          if (theirs && *theirs && (*theirs)->alias == alias) {
            return std::unexpected(fmt::format("SKILL_ALIAS_AMBIGUOUS: '{}'", alias));
          }
        }
      }
    }
    changed = manager->enable_skill(*canonical);
  }
  // Rescans after a success only; a failed change leaves the view in memory as it was and its
  // error goes to the caller.
  if (changed) (void)invalidate();
  return changed;
}

// The target name is not resolved against the registry, since an installed package may bring a
// skill the registry does not know yet.
std::expected<InstalledSkillPackage, std::string> SkillService::install_package(
    const std::string& package_path, const std::optional<std::string>& target_name, bool replace_existing) const {
  auto manager = manager_clone();
  auto installed = manager->install_skill_package(package_path, target_name, replace_existing);
  if (installed) (void)invalidate();
  return installed;
}

// The absent fields are passed on as they are. The new values reach lookups and lists through the
// rescan, not from the returned info.
std::expected<SkillInfo, std::string> SkillService::modify_metadata(std::string_view name,
                                                                    const std::optional<std::string>& alias,
                                                                    const std::optional<std::string>& author,
                                                                    const std::optional<std::string>& description) const {
  auto manager = manager_clone();
  auto canonical = canonical_name(name);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  auto modified = manager->modify_skill_metadata(*canonical, alias, author, description);
  if (modified) (void)invalidate();
  return modified;
}

std::expected<void, std::string> SkillService::delete_skill(std::string_view name) const {
  auto manager = manager_clone();
  auto canonical = canonical_name(name);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  auto deleted = manager->delete_user_skill(*canonical);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return invalidate();
}

// Changes nothing in the registry, so no rescan follows.
std::expected<ExportedSkillPackage, std::string> SkillService::export_skill(std::string_view name) const {
  auto canonical = canonical_name(name);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return manager_clone()->export_user_skill(*canonical);
}

// The lock is held until the file has been read, since the path belongs to an entry that a rescan
// would replace.
std::expected<std::string, std::string> SkillService::read(std::string_view name, std::string_view relative_path) const {
  std::shared_lock lock(shared_->mutex);
  auto entry = shared_->registry.resolve_exact_entry(name);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return SkillContentStore::read_file((*entry)->info.path, std::nullopt, relative_path);
}

// Bytes that are not valid UTF-8 give an error that describes the first fault; nothing is replaced
// or cut. The lock is taken inside read, so none may be held here.
std::expected<std::string, std::string> SkillService::read_text(std::string_view name,
                                                                std::string_view relative_path) const {
  auto bytes = read(name, relative_path);
  if (!bytes) return bytes;
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
  return bytes;
}

// The name is resolved twice, each time under its own lock. If a rescan in between drops the
// skill, the second step reports SKILL_NOT_FOUND.
std::expected<std::string, std::string> SkillService::load_skill_markdown(std::string_view name) const {
  auto canonical = canonical_name(name);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return read_text(*canonical, "SKILL.md");
}

// Only a null result leads to the search; an ambiguous exact match is returned as an error at
// once. The search must also end in one hit: "pdf" with the active skills "pdf-tools" and
// "pdf-forms" gives SKILL_ALIAS_AMBIGUOUS.
std::expected<SkillInfoDocument, std::string> SkillService::info(std::string_view name) const {
  std::shared_lock lock(shared_->mutex);
  const SkillRegistry& registry = shared_->registry;
  const std::string_view trimmed = infra::trim_whitespace(name);
  if (trimmed.empty()) return std::unexpected("SKILL_NOT_FOUND: empty skill name");
  auto found = registry.resolve_exact_entry_optional(trimmed);
  if (!found) return std::unexpected(std::move(found.error()));
  const SkillRegistryEntry* entry = *found;
  if (!entry) {
    const std::string key = infra::ascii_lowercase(trimmed);
    std::vector<const SkillRegistryEntry*> candidates;
    for (const auto& candidate : registry.entries()) {
      const SkillInstallState& state = candidate.install_state;
      // A disabled skill can be described by its exact registry or identity name, but the search
      // does not find it.
      if (state.status == "active" && any_contains({candidate.name, candidate.identity.name, state.alias,
                                                    state.description, state.author, state.version},
                                                   key)) {
        candidates.push_back(&candidate);
      }
    }
    auto matched = SkillRegistry::single_entry_resolve_match(trimmed, candidates);
    if (!matched) return std::unexpected(std::move(matched.error()));
    entry = *matched;
  }
  const SkillInstallState& state = entry->install_state;
  SkillInfoDocument document{.name = entry->identity.name,
                             .alias = state.alias,
                             .author = state.author,
                             .description = state.description,
                             .version = state.version,
                             .source = state.source,
                             .status = state.status,
                             .visibility = state.visibility,
                             .manifest_present = state.manifest_present,
                             .diagnostics = {}};
  for (const auto& diagnostic : entry->diagnostics) {
    document.diagnostics.push_back(diagnostic.code + ": " + diagnostic.message);
  }
  return document;
}

// The filters add up: an entry must pass the status, source and query tests to be listed. The
// source is compared exactly, case included.
std::expected<std::vector<SkillListItem>, std::string> SkillService::list(const SkillListFilter& filter) const {
  std::shared_lock lock(shared_->mutex);
  // A query of blanks trims to the empty text and then counts as no query.
  const std::string query = filter.query ? lowered_trimmed(*filter.query) : std::string();
  std::vector<SkillListItem> items;
  items.reserve(shared_->registry.entries().size());
  // Already in the order of identity names, equal names in registry order.
  for (const SkillRegistryEntry* entry : shared_->registry.by_identity_name()) {
    const SkillInstallState& state = entry->install_state;
    if (!filter.include_inactive && state.status != "active") continue;
    if (filter.source && state.source != *filter.source) continue;
    // The registry name is not among the searched texts here, unlike in info, so a skill found
    // there by that name alone is not listed for the same query.
    if (!query.empty() &&
        !any_contains({entry->identity.name, state.alias, state.description, state.author, state.version}, query)) {
      continue;
    }
    items.push_back(list_item_for_entry(*entry));
  }
  return items;
}

}  // namespace ostrel::skills
