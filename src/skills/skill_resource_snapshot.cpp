/*
 * Walks one skill folder on disk and builds a record for each file it lists. The collector first
 * gathers the runnable scripts and the use policies, then sends two fixed root files and three
 * subfolders through push_regular_file_resource, the one place where a record is made. Scripts and
 * policies are joined to files by their path relative to the skill folder, so the spelling of that
 * path must be the same on both sides. At the end the records are sorted by kind and path, and
 * repeated ids are removed.
 */
#include "skills/skill_resource_snapshot.hpp"

#include <algorithm>
#include <system_error>

#include "infra/files/file_walk.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/skill_script_ids.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Apart from nothing being owned here, note the lifetime: the views and references must outlive
// the context, which holds because the collector keeps the policies as a local and uses the
// context only within its own call.
struct InventoryContext {
  std::string_view skill_name;
  const fs::path& skill_dir;
  std::string_view root_ref;
  const std::map<std::string, SkillResourceUsePolicySnapshot>& policies;
};

std::string mime_for_resource_path(std::string_view relative_path) {
  auto slash = relative_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  auto dot = name.rfind('.');
  // Only the last path component is searched, so a dot in a folder name does not count. A name
  // that merely starts with a dot, such as ".md", has no extension.
  if (dot == std::string_view::npos || dot == 0 || !infra::is_valid_utf8(name)) return "application/octet-stream";
  const std::string ext = infra::ascii_lowercase(name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"md", "text/markdown"},     {"markdown", "text/markdown"},  {"txt", "text/plain"},
      {"py", "text/x-python"},     {"js", "text/javascript"},      {"mjs", "text/javascript"},
      {"cjs", "text/javascript"},  {"ts", "text/typescript"},      {"tsx", "text/typescript"},
      {"json", "application/json"}, {"yaml", "application/yaml"},  {"yml", "application/yaml"},
      {"html", "text/html"},       {"htm", "text/html"},           {"css", "text/css"},
      {"csv", "text/csv"},         {"png", "image/png"},           {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},           {"webp", "image/webp"},
      {"svg", "image/svg+xml"},    {"pdf", "application/pdf"},
  };
  // The extension is what follows the last dot, in lower case: "Notes.MD" gives "md" and
  // text/markdown, while "a.tar.gz" gives "gz", finds no entry and falls through to the default.
  for (const auto& [extension, mime] : table)
    if (ext == extension) return std::string(mime);
  return "application/octet-stream";
}

SkillResourceActionSnapshot resource_action(const InventoryContext& context, std::string_view action,
                                            const std::string& resource_id) {
  return {.action = std::string(action), .resource_id = resource_id, .name = std::string(context.skill_name)};
}

// Appends at most one record. `script` is null for everything that is not a known runnable script,
// and then the script fields and the run action stay unset.
void push_regular_file_resource(const InventoryContext& context, std::string_view kind,
                                const std::string& relative_path, const runtime::SkillRunnableScript* script,
                                std::vector<SkillResourceSnapshot>& out) {
  const fs::path full = context.skill_dir / relative_path;
  if (!infra::is_existing_file(full)) return;
  std::error_code ec;
  const auto size = fs::file_size(full, ec);
  // A file without a size is dropped, whereas a failed hash a few lines below still leaves a
  // record.
  if (ec) return;

  SkillResourceSnapshot resource;
  resource.resource_id = skill_resource_id(context.skill_name, kind, relative_path);
  resource.kind = std::string(kind);
  resource.relative_path = relative_path;
  resource.path_ref = std::string(context.root_ref) + "/" + relative_path;
  resource.content_sha256 = runtime::compute_file_sha256_hex(full).value_or("");
  resource.size_bytes = size;
  resource.mime = mime_for_resource_path(relative_path);
  resource.actions.read_resource = resource_action(context, "read_resource", resource.resource_id);
  if (kind == "asset")
    resource.actions.materialize_resource = resource_action(context, "materialize_resource", resource.resource_id);
  if (script) {
    resource.script_id = script->id;
    resource.runner = std::string(runtime::skill_script_runner_name(script->runner));
    resource.actions.run_script = resource_action(context, "run_script", resource.resource_id);
    resource.actions.run_script->script_id = script->id;
  }
  // Policy keys start with "references/" or "assets/", so SKILL.md, the manifest and scripts find
  // no entry here.
  if (auto policy = context.policies.find(relative_path); policy != context.policies.end())
    resource.use_policy = policy->second;
  out.push_back(std::move(resource));
}

// The path below the skill folder from those components that are plain UTF-8 names.
std::string inventory_relative_path(const fs::path& skill_dir, const fs::path& file) {
  // Components that fail the test are left out of the result instead of rejecting the file, so the
  // joined path can be shorter than the real one; the existence test in push_regular_file_resource
  // is made on the joined path.
  std::string joined;
  for (const auto& part : file.lexically_relative(skill_dir)) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == ".." || part.has_root_path() || !infra::is_valid_utf8(name)) continue;
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return joined;
}

void collect_subdir_resources(const InventoryContext& context, std::string_view folder, std::string_view kind,
                              const std::vector<runtime::SkillRunnableScript>* scripts,
                              std::vector<SkillResourceSnapshot>& out) {
  const fs::path dir = context.skill_dir / folder;
  if (!infra::is_existing_dir(dir)) return;
  std::vector<std::string> paths;
  for (const auto& file : infra::regular_files_below(dir)) {
    std::string relative = inventory_relative_path(context.skill_dir, file);
    // The paths start with the folder name, so a cache folder directly below it still has the
    // leading slash this search needs.
    if (relative.empty() || relative.find("/__pycache__/") != std::string::npos || relative.ends_with(".pyc")) continue;
    paths.push_back(std::move(relative));
  }
  // std::unique removes only equal neighbours, so the sort must come first.
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (const auto& relative : paths) {
    const runtime::SkillRunnableScript* script = nullptr;
    if (scripts) {
      // Being under scripts is not enough to be runnable: a file absent from this list is still
      // recorded, but without script id, runner or run action.
      auto found = std::ranges::find(*scripts, relative, &runtime::SkillRunnableScript::relative_path);
      // Points into the caller's vector, which must not change while the records are being built.
      if (found != scripts->end()) script = &*found;
    }
    push_regular_file_resource(context, kind, relative, script, out);
  }
}

}  // namespace

std::vector<SkillResourceSnapshot> collect_skill_resources_for_snapshot(std::string_view skill_name,
                                                                        const fs::path& skill_dir,
                                                                        std::string_view root_ref) {
  // Both lookups are made once, ahead of the walk, and must stay alive until the last collect call
  // below.
  const auto scripts = runtime::collect_runnable_skill_scripts(skill_dir);
  const auto policies = collect_skill_resource_use_policies(skill_dir);
  const InventoryContext context{skill_name, skill_dir, root_ref, policies};

  std::vector<SkillResourceSnapshot> resources;
  push_regular_file_resource(context, "skill_md", "SKILL.md", nullptr, resources);
  push_regular_file_resource(context, "manifest", "skill.manifest.json", nullptr, resources);
  collect_subdir_resources(context, "references", "reference", nullptr, resources);
  collect_subdir_resources(context, "assets", "asset", nullptr, resources);
  collect_subdir_resources(context, "scripts", "script", &scripts, resources);

  // Orders by kind rank first, so "scripts/a.py" comes after "references/z.md" although its path
  // might suggest otherwise in another grouping; paths are compared only within one rank.
  std::ranges::stable_sort(resources, [](const SkillResourceSnapshot& a, const SkillResourceSnapshot& b) {
    auto rank_a = kind_rank(a.kind), rank_b = kind_rank(b.kind);
    return rank_a != rank_b ? rank_a < rank_b : a.relative_path < b.relative_path;
  });
  // Relies on the sort above: an id is built from kind and path, so records with equal ids stand
  // next to each other and the first one is kept.
  auto last = std::unique(resources.begin(), resources.end(),
                          [](const auto& a, const auto& b) { return a.resource_id == b.resource_id; });
  resources.erase(last, resources.end());
  return resources;
}

// For skill "pdf", kind "reference" and path "references/api/a.md" the id is
// "pdf:reference:api/a.md". Only one leading folder is removed, and kinds without a folder keep
// the whole path, as in "pdf:skill_md:SKILL.md".
std::string skill_resource_id(std::string_view skill_name, std::string_view kind, std::string_view relative_path) {
  std::string_view prefix = kind == "script" ? "scripts/" : kind == "reference" ? "references/" : kind == "asset" ? "assets/" : "";
  if (!prefix.empty() && relative_path.starts_with(prefix)) relative_path.remove_prefix(prefix.size());
  std::string id(skill_name);
  id += ':';
  id += kind;
  id += ':';
  id += relative_path;
  return id;
}

// The collector sorts by these numbers, so changing one reorders the inventory; an unknown kind
// goes last.
unsigned kind_rank(std::string_view kind) {
  if (kind == "skill_md") return 0;
  if (kind == "manifest") return 1;
  if (kind == "reference") return 2;
  if (kind == "asset") return 3;
  if (kind == "script") return 4;
  return 9;
}

}  // namespace ostrel::skills
