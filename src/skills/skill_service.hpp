#pragma once
// The application's shared, in-memory view of every skill on disk: one full
// discovery turned into one entry per skill, sorted by registry name, behind
// one read-write lock. Lookups, lists and detail records come from memory;
// every change goes through the SkillManager and is followed by one full
// rescan under the write lock. Copies of the handle share the view.
//
// C++ locks do not poison, and a rescan cannot fail (discovery never fails),
// so no operation reports a failed lock or rescan after a change on disk.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_package_install.hpp"

namespace ostrel::skills {

struct SkillDiagnostic {
  std::string code;
  std::string message;
  bool operator==(const SkillDiagnostic&) const = default;
};

struct SkillInstallState {
  std::string source;      // "user" or "official"
  std::string status;      // "active" or "disabled"
  std::string visibility;  // "system" or "public"
  std::string alias;
  std::string author;
  std::string description;
  std::string version;
  bool manifest_present = false;
  bool can_disable = true;
  bool can_delete = true;
  bool can_export = true;
  bool operator==(const SkillInstallState&) const = default;
};

struct SkillRegistryEntry {
  std::string name;  // the registry name
  SkillInstallState install_state;
  std::vector<SkillDiagnostic> diagnostics;
  SkillInfo info;
  SkillIdentity identity;
};

struct SkillListItem {
  std::string name;  // the identity's name
  std::string alias;
  std::string author;
  std::string description;
  std::string version;
  std::string source;
  std::string status;
  std::string visibility;
  bool can_disable = true;
  bool can_delete = true;
  bool can_export = true;

  static constexpr infra::RecordForm form{.name = "SkillListItem"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("alias", r.alias);
    f.required("author", r.author);
    f.required("description", r.description);
    f.required("version", r.version);
    f.required("source", r.source);
    f.required("status", r.status);
    f.required("visibility", r.visibility);
    f.required("can_disable", r.can_disable);
    f.required("can_delete", r.can_delete);
    f.required("can_export", r.can_export);
  }
  bool operator==(const SkillListItem&) const = default;
};

struct SkillListFilter {
  std::optional<std::string> query;
  bool include_inactive = false;
  std::optional<std::string> source;  // "official" or "user"
};

struct SkillInfoDocument {
  std::string name;
  std::string alias;
  std::string author;
  std::string description;
  std::string version;
  std::string source;
  std::string status;
  std::string visibility;
  bool manifest_present = false;
  std::vector<std::string> diagnostics;  // "{code}: {message}"

  static constexpr infra::RecordForm form{.name = "SkillInfoDocument"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("alias", r.alias);
    f.required("author", r.author);
    f.required("description", r.description);
    f.required("version", r.version);
    f.required("source", r.source);
    f.required("status", r.status);
    f.required("visibility", r.visibility);
    f.required("manifest_present", r.manifest_present);
    f.required("diagnostics", r.diagnostics);
  }
  bool operator==(const SkillInfoDocument&) const = default;
};

struct SkillSessionHandle {
  std::string name;
  std::string source_handle;     // "@skillfs:{name}"
  std::string workspace_handle;  // "@skillws:{name}"

  static constexpr infra::RecordForm form{.name = "SkillSessionHandle"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("source_handle", r.source_handle);
    f.required("workspace_handle", r.workspace_handle);
  }
  bool operator==(const SkillSessionHandle&) const = default;
};

class SkillRegistry {
 public:
  explicit SkillRegistry(SkillManager manager) : manager_(std::move(manager)) {}

  void rescan();
  static SkillRegistryEntry entry_for_info(const SkillManager& manager, const SkillInfo& info);
  // By registry name, then identity name, then (active skills only) alias.
  std::expected<const SkillRegistryEntry*, std::string> resolve_exact_entry(std::string_view name) const;
  std::expected<const SkillRegistryEntry*, std::string> resolve_exact_entry_optional(std::string_view trimmed) const;
  static std::expected<const SkillRegistryEntry*, std::string> single_entry_resolve_match(
      std::string_view query, const std::vector<const SkillRegistryEntry*>& candidates);

  const std::vector<SkillRegistryEntry>& entries() const { return entries_; }
  // The entries by identity name (byte order; equal names in registry order).
  const std::vector<const SkillRegistryEntry*>& by_identity_name() const { return by_identity_order_; }
  const SkillManager& manager() const { return manager_; }

 private:
  // Lookups from memory: the entries' positions by registry name, identity
  // name and (active skills only) alias, each in registry order.
  using Positions = std::map<std::string, std::vector<std::size_t>, std::less<>>;
  void index_entries();
  std::vector<const SkillRegistryEntry*> at(const Positions& positions, std::string_view key) const;

  std::vector<SkillRegistryEntry> entries_;
  Positions by_name_;
  Positions by_identity_;
  Positions by_alias_;
  std::vector<const SkillRegistryEntry*> by_identity_order_;
  SkillManager manager_;
};

SkillListItem list_item_for_entry(const SkillRegistryEntry& entry);

class SkillService {
 public:
  // Over a manager made with SkillManager::create, scanned once.
  static std::expected<SkillService, std::string> from_app();
  explicit SkillService(SkillManager manager);

  std::expected<void, std::string> invalidate() const;
  std::expected<SkillManager, std::string> manager_clone() const;
  std::expected<SkillInfo, std::string> resolve_exact(std::string_view name) const;
  std::expected<SkillSessionHandle, std::string> session_handle(std::string_view name) const;
  std::expected<SkillInfo, std::string> set_enabled(std::string_view name, bool enabled) const;
  std::expected<InstalledSkillPackage, std::string> install_package(const std::string& package_path,
                                                                    const std::optional<std::string>& target_name,
                                                                    bool replace_existing) const;
  std::expected<SkillInfo, std::string> modify_metadata(std::string_view name, const std::optional<std::string>& alias,
                                                        const std::optional<std::string>& author,
                                                        const std::optional<std::string>& description) const;
  std::expected<void, std::string> delete_skill(std::string_view name) const;
  std::expected<ExportedSkillPackage, std::string> export_skill(std::string_view name) const;
  // The file's bytes, read under the read lock; the path is confined by the caller.
  std::expected<std::string, std::string> read(std::string_view name, std::string_view relative_path) const;
  std::expected<std::string, std::string> read_text(std::string_view name, std::string_view relative_path) const;
  std::expected<std::string, std::string> load_skill_markdown(std::string_view name) const;
  // The exact resolution, else a search of the active skills' texts.
  std::expected<SkillInfoDocument, std::string> info(std::string_view name) const;
  std::expected<std::vector<SkillListItem>, std::string> list(const SkillListFilter& filter) const;

 private:
  struct Shared {
    explicit Shared(SkillManager manager) : registry(std::move(manager)) {}
    mutable std::shared_mutex mutex;
    SkillRegistry registry;
  };
  // The canonical registry name, resolved under the read lock.
  std::expected<std::string, std::string> canonical_name(std::string_view name) const;

  std::shared_ptr<Shared> shared_;
};

}  // namespace ostrel::skills
