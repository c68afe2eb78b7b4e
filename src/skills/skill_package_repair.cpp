// Package repair: the loop over the staged copy, the root scan that finds
// one problem per pass, the repairs, and the repaired package.
#include "skills/skill_package_repair.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_identity.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using Risk = SkillPackageRepairBehaviorRisk;

// Shared by the summary builder and the early exit of the repair, so a run without changes reads
// the same whichever of them supplies the text.
constexpr std::string_view nothing_to_repair = "No automatic repair was needed. The package preview already passes as-is.";

// One known key is enough, whatever its value: {"version": null} counts, while {"icons": []}, an
// array or a bare string does not. The root scan treats a file that counts as metadata to fold
// into skill.manifest.json, not as a stray data file.
bool is_manifest_like_object(const infra::Json& value) {
  if (!value.is_object()) return false;
  for (const char* key : {"name", "description", "version", "author", "alias", "runtime", "credentials",
                          "mcp_dependencies", "tests", "outputs"}) {
    if (value.contains(key)) return true;
  }
  return false;
}

// On POSIX a backslash is an ordinary filename character, so generic_string() leaves it alone and
// the replacement has to be done on the text.
std::string backslashes_as_slashes(std::string text) {
  std::ranges::replace(text, '\\', '/');
  return text;
}

// Where a stray root file belongs: by extension, else by its first bytes.
std::expected<std::string_view, std::string> folder_for_root_file(const fs::path& file, std::string_view name) {
  // A dot in first position starts a hidden name rather than an extension, so ".json" goes on to
  // the look at its bytes, as does a name with no dot or an unlisted extension. In "Plot.PNG" the
  // dot is at 4, the lowercased extension is "png" and the answer is "assets".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) {
    const std::string extension = infra::ascii_lowercase(name.substr(dot + 1));
    if (infra::is_one_of(extension, {"py", "sh", "js", "ts"})) return "scripts";
    if (infra::is_one_of(extension, {"yml", "csv", "txt", "json", "yaml", "toml"})) return "references";
    if (infra::is_one_of(extension, {"png", "jpg", "gif", "bmp", "svg", "ico", "jpeg", "webp"})) return "assets";
  }
  // A file that cannot be opened or read gives an error instead of a default folder. The root scan
  // passes that error on, which ends the repair with an error rather than a chat fallback.
  infra::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(std::generic_category().message(errno));
  char buffer[4096];
  ssize_t got = 0;
  // A signal can interrupt read before it delivers data, which is no fault of the file, so that
  // case is retried. An empty file reads 0 bytes and ends up under "references".
  do {
    got = ::read(fd.get(), buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(std::generic_category().message(errno));
  const std::string_view head(buffer, static_cast<std::size_t>(got));
  // A NUL byte is valid UTF-8, so the separate search is what catches binary data that would
  // otherwise pass as text.
  const bool binary = head.find('\0') != std::string_view::npos || !infra::is_valid_utf8(head);
  return binary ? "assets" : "references";
}

// repair_kind selects the repair in apply_package_root_repair, and relocate_root_file takes its
// source and target from failing_path and suggested_path, both relative to the skill folder.
SkillPackageIssue unsupported_root_file_issue(const std::string& name, const std::string& suggested) {
  return SkillPackageIssue{.kind = "root_package_issue",
                           .repair_kind = "unsupported_root_file",
                           .failing_path = name,
                           .suggested_path = suggested,
                           .hint = fmt::format("Move '{}' under '{}' and rerun preview.", name, suggested),
                           .reason = "Unsupported runtime or data file found at the package root."};
}

// Moves the file by rename inside the staged folder, so its contents are not rewritten. The
// returned change holds paths relative to that folder, since the staging location is gone once the
// repair returns.
std::expected<SkillPackageRepairChange, std::string> relocate_root_file(const fs::path& skill_dir,
                                                                        const SkillPackageIssue& issue) {
  const fs::path source = skill_dir / issue.failing_path;
  const fs::path wanted(issue.suggested_path.value_or("references/recovered/file"));
  fs::path target = wanted;
  // On POSIX a rename silently replaces an existing file, so a taken name gets a number first. If
  // "references/recovered/data.csv" exists, the stem "data" and extension ".csv" give
  // "data_2.csv", then "data_3.csv", until a name is free.
  if (infra::entry_exists(skill_dir / wanted)) {
    const std::string stem = wanted.stem().empty() ? "file" : wanted.stem().string();
    const std::string extension = wanted.extension().string();
    bool found = false;
    for (int n = 2; n <= 999 && !found; ++n) {
      target = wanted.parent_path() / fmt::format("{}_{}{}", stem, n, extension);
      found = !infra::entry_exists(skill_dir / target);
    }
    // Reached when the plain name and the numbers 2 to 999 are all taken; a random identifier ends
    // the search without more probing.
    if (!found) target = wanted.parent_path() / fmt::format("{}_{}", stem, infra::uuid_v4());
  }
  // A rename does not create missing folders, and the "recovered" folder usually does not exist
  // before the first move. Folders already there are not an error.
  std::error_code error;
  fs::create_directories((skill_dir / target).parent_path(), error);
  if (error) return std::unexpected(error.message());
  fs::rename(source, skill_dir / target, error);
  if (error) return std::unexpected(error.message());
  const std::string to = backslashes_as_slashes(target.generic_string());
  return SkillPackageRepairChange{.kind = "root_file_relocated",
                                  .from_path = backslashes_as_slashes(issue.failing_path),
                                  .to_path = to,
                                  .summary = fmt::format("Moved unsupported root file '{}' into '{}'.",
                                                         issue.failing_path, to),
                                  .behavior_risk = Risk::low};
}

// Takes the skill's name from SKILL.md, normalizes the legacy file under that name, then writes it
// as skill.manifest.json or merges it into the one present. Both legacy repair kinds come here;
// which way to go is decided from the disk, not from the issue. The change is rated medium because
// manifest metadata, not just layout, is affected.
std::expected<SkillPackageRepairChange, std::string> repair_legacy_manifest(const fs::path& skill_dir,
                                                                            const SkillPackageIssue& issue) {
  const fs::path legacy = skill_dir / issue.failing_path;
  auto bytes = SkillContentStore::read_file_with_manifest(skill_dir, "SKILL.md");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
  auto identity = extract_skill_identity_from_content(*bytes);
  if (!identity) return std::unexpected(std::move(identity.error()));
  const std::string& name = identity->first;
  auto text = infra::read_file_bytes(legacy);
  if (!text) return std::unexpected(std::generic_category().message(text.error()));
  auto parsed = SkillManifestDocument::read_from_json_text(*text);
  if (!parsed) {
    return std::unexpected(
        fmt::format("SKILL_MANIFEST_INVALID: invalid JSON in {}: {}", legacy.string(), parsed.error()));
  }
  // SKILL.md decides the name. Clearing the legacy one before normalizing keeps a differing name
  // in the old file from playing a part.
  parsed->name.reset();
  auto incoming = SkillManager::normalize_skill_manifest(name, *parsed);
  if (!incoming) return std::unexpected(std::move(incoming.error()));

  const fs::path manifest_path = skill_dir / "skill.manifest.json";
  std::error_code error;
  const bool merging = infra::entry_exists(manifest_path);
  if (!merging) {
    if (auto wrote = infra::write_file_atomic(manifest_path, incoming->write_pretty_json()); !wrote) {
      return std::unexpected(std::move(wrote.error()));
    }
  } else {
    // Two outcomes are told apart here: a manifest that fails to load stops the repair, while a
    // load that yields no document starts the merge from a blank one.
    auto existing_read = SkillManager::load_skill_manifest_from_dir_with_name(skill_dir, name);
    if (!existing_read) return std::unexpected(std::move(existing_read.error()));
    SkillManifestDocument existing = *existing_read ? std::move(**existing_read) : SkillManifestDocument{};
    bool changed = false;
    // Turns a merge result into an optional error text, empty on success, and notes in `changed`
    // whether the existing document was altered.
    auto merge = [&](std::expected<bool, std::string> merged) -> std::optional<std::string> {
      if (!merged) return merged.error();
      changed = changed || *merged;
      return std::nullopt;
    };
    // The braced list runs all six merges, left to right, before the loop looks at the first
    // result. That is harmless after a conflict because they touch the in-memory copy alone: the
    // first conflict is returned before anything is written, and both files stay as they were.
    for (auto conflict : {merge(SkillManager::merge_manifest_field(existing.description, incoming->description)),
                          merge(SkillManager::merge_manifest_field(existing.runtime, incoming->runtime)),
                          merge(SkillManager::merge_manifest_field("credentials", existing.credentials,
                                                                   incoming->credentials)),
                          merge(SkillManager::merge_manifest_field("mcp_dependencies", existing.mcp_dependencies,
                                                                   incoming->mcp_dependencies)),
                          merge(SkillManager::merge_manifest_field("tests", existing.tests, incoming->tests)),
                          merge(SkillManager::merge_manifest_field(existing.outputs, incoming->outputs))}) {
      if (conflict) return std::unexpected(std::move(*conflict));
    }
    // If the legacy file adds nothing new, the current manifest keeps its exact bytes. The legacy
    // file is still removed below and the change still reported as a merge.
    if (changed) {
      if (auto wrote = infra::write_file_atomic(manifest_path, existing.write_pretty_json()); !wrote) {
        return std::unexpected(std::move(wrote.error()));
      }
    }
  }
  // Must come after the write: removing first would lose the metadata if the write failed. It must
  // also happen before success is reported, or the next pass would find the same file again.
  fs::remove(legacy, error);
  if (error) return std::unexpected(error.message());
  const char* verb = merging ? "Merged" : "Migrated";
  return SkillPackageRepairChange{
      .kind = merging ? "manifest_merged" : "manifest_migrated",
      .from_path = issue.failing_path,
      .to_path = "skill.manifest.json",
      .summary = fmt::format("{} legacy manifest '{}' into 'skill.manifest.json'.", verb, issue.failing_path),
      .behavior_risk = Risk::medium};
}

}  // namespace

// For "héllo pack.zip" and 42 the result is "h-llo-pack-repaired-42.zip". A stem that is not valid
// UTF-8 is dropped whole and replaced by the default, as is one that is blank after trimming.
std::string repaired_skill_package_file_name(const fs::path& package_path, std::uint64_t nanos) {
  const std::string raw_stem = package_path.stem().string();
  std::string stem = infra::is_valid_utf8(raw_stem) ? std::string(infra::trim_whitespace(raw_stem)) : std::string();
  if (stem.empty()) stem = "skill-package";
  std::string safe;
  // Steps by character, not by byte, so the two bytes of "é" become one "-" instead of two. The
  // minimum step of 1 guarantees that the loop ends.
  for (std::size_t at = 0; at < stem.size();) {
    const char c = stem[at];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    safe += keep ? c : '-';
    at += std::max<std::size_t>(infra::utf8_char_length(stem, at), 1);
  }
  std::string extension = package_path.extension().string();
  // extension() includes the dot, so "pkg." yields "." and becomes empty here, which selects the
  // "zip" default below.
  if (!extension.empty()) extension.erase(0, 1);
  extension = infra::is_valid_utf8(extension) ? std::string(infra::trim_whitespace(extension)) : std::string();
  if (extension.empty()) extension = "zip";
  return fmt::format("{}-repaired-{}.{}", safe, nanos, extension);
}

// Returns the first problem in name order, or nothing when the root is in order. It changes
// nothing itself; the repair loop calls it again after each fix, so it looks at the disk afresh
// and keeps no state between passes.
std::expected<std::optional<SkillPackageIssue>, std::string> SkillManager::find_package_root_repair_issue(
    const fs::path& skill_dir) {
  const bool manifest_present = infra::is_existing_file(skill_dir / "skill.manifest.json");
  std::error_code error;
  fs::directory_iterator listing(skill_dir, error);
  if (error) return std::unexpected(error.message());
  std::vector<fs::path> entries;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the order of repairs, and so the reported
  // changes, repeatable for the same package.
  std::ranges::sort(entries, {}, [](const fs::path& p) { return p.filename().string(); });
  for (const fs::path& entry : entries) {
    // symlink_status looks at the link itself, so a symbolic link is not a regular file here and
    // is passed over, as folders are.
    const fs::file_status status = fs::symlink_status(entry, error);
    if (error) return std::unexpected(error.message());
    if (!fs::is_regular_file(status)) continue;
    const std::string name = infra::utf8_decode_lossy(entry.filename().string());
    const std::string lower = infra::ascii_lowercase(name);
    if (lower == "manifest.json" || lower == "_meta.json") {
      auto text = infra::read_file_bytes(entry);
      // A legacy-named file that is unreadable, not UTF-8 or not JSON is left where it is. One
      // that parses but has no manifest key goes on to the stray-file checks below, where its
      // ".json" extension can send it to "references".
      if (!text || !infra::is_valid_utf8(*text)) continue;
      auto parsed = infra::json_parse_within(*text).value;
      if (!parsed) continue;
      if (is_manifest_like_object(*parsed)) {
        return manifest_present ? legacy_manifest_alias_conflict_issue(name) : legacy_manifest_alias_issue(name);
      }
    }
    if (classify_skill_relative_path(name) != SkillRelativePathClass::Other) continue;
    const std::string raw = entry.filename().string();
    // The issue carries the lossily decoded name, and the repair later opens that name on disk.
    // The two match only for valid UTF-8, so other names are not offered for a move.
    if (!infra::is_valid_utf8(raw)) continue;
    const std::string trimmed(infra::trim_whitespace(raw));
    if (trimmed.empty() || is_auxiliary_root_doc_name(trimmed) || trimmed == "skill.manifest.json" ||
        trimmed == "SKILL.md") {
      continue;
    }
    // The folder is chosen from the trimmed name, while the issue keeps the untrimmed one as its
    // source. A root file "notes.txt" gets the suggestion "references/recovered/notes.txt".
    auto folder = folder_for_root_file(entry, trimmed);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return unsupported_root_file_issue(name, fmt::format("{}/recovered/{}", *folder, backslashes_as_slashes(trimmed)));
  }
  return std::nullopt;
}

// An unknown repair kind is an error, which the repair loop turns into a chat fallback.
std::expected<SkillPackageRepairChange, std::string> SkillManager::apply_package_root_repair(
    const fs::path& skill_dir, const SkillPackageIssue& issue) {
  if (issue.repair_kind == "unsupported_root_file") return relocate_root_file(skill_dir, issue);
  if (issue.repair_kind == "legacy_manifest_alias" || issue.repair_kind == "legacy_manifest_alias_conflict") {
    return repair_legacy_manifest(skill_dir, issue);
  }
  return std::unexpected("Unsupported automatic repair category.");
}

// One medium change is enough to switch the whole summary to the wording about installation
// behavior; with low-risk moves alone it speaks of layout.
std::string SkillManager::build_repair_impact_summary(const std::vector<SkillPackageRepairChange>& changes) {
  if (changes.empty()) return std::string(nothing_to_repair);
  const bool medium = std::ranges::any_of(changes, [](const auto& c) { return c.behavior_risk == Risk::medium; });
  if (medium) {
    return fmt::format("Applied {} structural repair(s). Manifest/runtime metadata was normalized, so installation "
                       "behavior may change slightly, but the original package was left untouched.",
                       changes.size());
  }
  return fmt::format(
      "Applied {} structural repair(s). Only package layout was normalized; the original package was left untouched.",
      changes.size());
}

// Leaves the repaired path and the preview unset. The flag can be true here although no package
// was written: it then means that changes were made in the staged copy before the repair stopped.
SkillPackageRepairResult SkillManager::skill_package_repair_fallback_result(
    const fs::path& package_path, std::vector<SkillPackageRepairChange> changes, std::string message) {
  SkillPackageRepairResult result;
  result.original_package_path = infra::path_text(package_path);
  // Has to be read before the next line moves the vector away.
  result.auto_repair_applied = !changes.empty();
  result.changes = std::move(changes);
  result.impact_summary = std::move(message);
  result.needs_chat_fallback = true;
  return result;
}

// Stages a copy, fixes one root problem per pass until none is found, validates the outcome, and
// writes a new archive if anything changed. Problems with the package come back as a successful
// result asking for a chat, while failures around it, such as an archive that cannot be written,
// come back as errors.
std::expected<SkillPackageRepairResult, std::string> SkillManager::repair_skill_package(
    const fs::path& package_path, const std::optional<std::string>& target_name) const {
  const std::string shown = infra::path_text(package_path);
  infra::log_event("INFO", "skill.package.repair.attempted", {{"package_path", shown}});
  auto staged = stage_skill_package(package_path, "repair");
  if (!staged) {
    const std::string& error = staged.error();
    // The error text must start with one of these codes to count as a package problem; a code
    // further inside the message does not match.
    const bool falls_back = std::ranges::any_of(
        std::initializer_list<std::string_view>{"SKILL_PACKAGE_PATH_FORBIDDEN", "SKILL_VALIDATION_ERROR",
                                                "INVALID_SKILL_NAME", "SKILL_MANIFEST_INVALID",
                                                "SKILL_PACKAGE_DUPLICATE_PATH", "SKILL_PACKAGE_LAYOUT_INVALID"},
        [&](std::string_view code) { return error.starts_with(code); });
    infra::log_event("WARN", falls_back ? "skill.package.repair.chat_fallback" : "skill.package.repair.handle_error",
                     {{"package_path", shown}, {"reason", infra::truncate_value(error, 160)}});
    if (!falls_back) return std::unexpected(error);
    return skill_package_repair_fallback_result(
        package_path, {}, "Automatic repair could not finish safely. Continue in chat. Reason: " + error);
  }

  std::vector<SkillPackageRepairChange> changes;
  // Reads `changes` when called, so the message and the result reflect the repairs made up to that
  // point.
  auto fallback = [&](const std::string& reason) {
    std::string message =
        changes.empty()
            ? "Automatic repair could not finish safely. Continue in chat. Reason: " + reason
            : fmt::format("Ostrel applied {} structural change(s), but automatic repair could not finish safely. "
                          "Continue in chat. Reason: {}",
                          changes.size(), reason);
    return skill_package_repair_fallback_result(package_path, changes, std::move(message));
  };
  // Wrapped in a lambda so that its many early returns all lead back to the single removal of the
  // staging folder below.
  auto run = [&]() -> std::expected<SkillPackageRepairResult, std::string> {
    while (true) {
      auto issue = find_package_root_repair_issue(staged->skill_dir);
      if (!issue) return std::unexpected(std::move(issue.error()));
      if (!*issue) break;
      auto change = apply_package_root_repair(staged->skill_dir, **issue);
      if (!change) return fallback(change.error());
      changes.push_back(std::move(*change));
      // Bounds the loop in case a repair keeps producing new problems. The check follows the push,
      // so with a limit of 64 the 64th change already falls back and a finished repair has at most
      // 63.
      if (changes.size() >= max_skill_package_repairs) return fallback("Repair loop exceeded the safety limit.");
    }
    auto prepared = validate_staged_skill_package(*staged, package_path, target_name);
    if (!prepared) return fallback(prepared.error());
    SkillPackageRepairResult result{.original_package_path = shown, .preview = prepared->preview};
    // No archive is written when nothing was changed; the caller gets the preview together with
    // the unchanged-package message.
    if (changes.empty()) {
      result.impact_summary = std::string(nothing_to_repair);
      return result;
    }
    auto repairs = infra::skill_package_repairs_dir();
    if (!repairs) return std::unexpected(std::move(repairs.error()));
    const fs::path repaired = *repairs / repaired_skill_package_file_name(package_path, skill_folder_nanos(infra::now()));
    if (auto written = write_skill_package_archive(repaired, staged->skill_dir, prepared->detected_name); !written) {
      return std::unexpected(std::move(written.error()));
    }
    result.repaired_package_path = infra::path_text(repaired);
    // Validation was given the original path, so the preview is pointed at the new archive, the
    // file that should be imported from here on.
    result.preview->package_path = infra::path_text(repaired);
    result.impact_summary = build_repair_impact_summary(changes);
    result.changes = changes;
    result.auto_repair_applied = true;
    return result;
  };
  auto result = run();
  // Runs before the error check, so the staged copy is removed on success, fallback and error
  // alike. By now the archive has been written and the staged files are no longer needed.
  remove_dir_quietly(staged->staging_dir);
  if (!result) return result;
  const auto count = static_cast<std::uint64_t>(result->changes.size());
  // The fallback flag is tested first because a fallback may also have changes applied. A package
  // that needed no repair logs neither event.
  if (result->needs_chat_fallback) {
    infra::log_event("WARN", "skill.package.repair.chat_fallback", {{"package_path", shown}, {"changes", count}});
  } else if (result->auto_repair_applied) {
    infra::log_event("INFO", "skill.package.repair.auto_fixed", {{"package_path", shown}, {"changes", count}});
  }
  return result;
}

}  // namespace ostrel::skills
