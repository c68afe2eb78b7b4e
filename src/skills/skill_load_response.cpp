/*
 * Builds what a caller gets when a skill is loaded: lists of its files, a manifest summary, a
 * block of Markdown instructions and the final JSON response. The functions share no state and do
 * not call one another, but their data fits together: the `name` and `script_id` of a collected
 * script entry are the fields the response builder reads back and extends. Files are addressed
 * throughout by handles joined to relative paths, not by absolute paths. Both the instructions and
 * the response derive the workspace handle from the skill's name, so they point to the same place.
 */
#include "skills/skill_load_response.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <deque>
#include <system_error>

#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/skill_script_ids.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Every regular file below `folder`, relative to `skill_dir` in slash form.
// One folder is listed at a time (breadth first), so the walk holds a single
// directory handle however deep the tree goes; links are neither listed nor entered.
std::vector<std::string> regular_file_texts(const fs::path& skill_dir, const fs::path& folder) {
  std::vector<std::string> texts;
  std::deque<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.front());
    pending.pop_front();
    std::error_code error;
    // An error ends the listing of this folder alone; folders still pending are walked as usual,
    // so an unreadable one costs only its own remaining entries.
    for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
      std::error_code status_error;
      const auto status = it->symlink_status(status_error);
      if (status_error) continue;
      if (fs::is_directory(status)) pending.push_back(it->path());
      else if (fs::is_regular_file(status)) {
        std::string text = infra::path_text(it->path().lexically_relative(skill_dir));
        // Slashes are unified before the filter, which looks for "/__pycache__/" with forward
        // slashes. Paths start with the subfolder's name, so a cache folder directly inside it
        // also has the leading slash the search needs.
        std::ranges::replace(text, '\\', '/');
        if (text.empty() || text.find("/__pycache__/") != std::string::npos || text.ends_with(".pyc")) continue;
        texts.push_back(std::move(text));
      }
    }
  }
  // Directory order is unspecified, so sorting makes the result repeatable; std::unique also needs
  // equal names to be neighbours.
  std::ranges::sort(texts);
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Takes the outputs from the manifest's own written JSON, so they appear here in the form and key
// order the manifest writer gives them. Text that does not parse, is no object or has no "outputs"
// gives an empty array.
infra::OrderedJson manifest_outputs(const SkillManifestDocument& manifest) {
  auto written = infra::ordered_json_parse(manifest.write_pretty_json());
  if (written && written->is_object())
    if (auto outputs = written->find("outputs"); outputs != written->end()) return *outputs;
  return infra::OrderedJson::array();
}

// An absent text becomes an explicit null, so the key stays in the summary and its readers need
// not test for it.
infra::OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? infra::OrderedJson(*text) : infra::OrderedJson(nullptr);
}

}  // namespace

std::vector<Json> collect_skill_asset_entries(std::string_view skill_name, const fs::path& skill_dir,
                                              std::string_view subfolder, std::string_view source_handle) {
  std::vector<Json> entries;
  // Scripts come from the runtime's own collection of runnable scripts, not from a plain file
  // listing, because each entry needs an id and a runner.
  if (subfolder == "scripts") {
    for (const auto& script : runtime::collect_runnable_skill_scripts(skill_dir))
      entries.push_back({{"name", script.relative_path},
                         {"path_ref", fmt::format("{}/{}", source_handle, script.relative_path)},
                         {"script_id", script.id},
                         {"runner", runtime::skill_script_runner_name(script.runner)}});
    return entries;
  }
  const fs::path folder = skill_dir / subfolder;
  std::error_code error;
  // A missing subfolder and one whose status cannot be read both give an empty list, not an error.
  if (!fs::is_directory(folder, error)) return entries;
  for (std::string& name : regular_file_texts(skill_dir, folder)) {
    Json entry{{"name", name}, {"path_ref", fmt::format("{}/{}", source_handle, name)}};
    if (subfolder == "references") {
      // Drops the 11 characters of "references/": for a skill "s", "references/us-102.md" becomes
      // the resource id "s:reference:us-102.md". The size test keeps substr from throwing on a
      // shorter name.
      const std::string_view rest =
          name.size() >= 11 ? std::string_view(name).substr(11) : std::string_view(name);
      entry["read_action"] = {{"action", "read_resource"}, {"resource_id", fmt::format("{}:reference:{}", skill_name, rest)}};
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

infra::OrderedJson skill_manifest_runtime_summary(const SkillManifestDocument& manifest) {
  return infra::OrderedJson{{"name", optional_text(manifest.name)},
              {"description", optional_text(manifest.description)},
              {"runtime",
               {{"python_version", optional_text(manifest.runtime.python_version)},
                {"dependencies", manifest.runtime.dependencies},
                {"isolated_env", manifest.runtime.isolated_env}}},
              {"credentials", manifest.credentials},
              {"mcp_dependencies", manifest.mcp_dependencies},
              {"tests", manifest.tests},
              {"outputs", manifest_outputs(manifest)}};
}

// Prepares the sections that depend on the inputs first, then appends them in reading order behind
// the skill's own text.
std::string build_skill_load_content_block(const SkillLoadContentInputs& in) {
  const std::string src = runtime::skill_named_path_handle(in.skill_name);
  const std::string ws = runtime::skill_named_workspace_handle(in.skill_name);
  const std::string_view source = in.user_skill ? "user" : "official";
  const std::string_view python_rule =
      in.user_skill ? "Allowed. Use `python` tool for local scripts in this user skill."
                    : "Allowed with runtime checks. If Python is missing, run `python` action='ensure' first.";
  // In these fmt strings a doubled brace prints a single one, so the JSON examples come out as
  // valid JSON, while `{0}` is replaced by the handle each time it occurs.
  const std::string workspace_lines = fmt::format(
      "- Use `{0}/...` for writable files that belong to this skill workspace\n"
      "- Use `@session/...` for general session files shared across the whole session\n"
      "- Example: `{{\"action\":\"write\",\"path_ref\":\"{0}/01_input/claims.json\",\"content\":\"...\"}}`\n",
      ws);
  // Argument 0 is the read-only view of the source and argument 1 the workspace. Swapping them
  // would tell the reader to write into the skill's source. A skill without scripts gets one line
  // saying so instead of rules it cannot use.
  const std::string script_lines =
      in.has_scripts
          ? fmt::format(
                "- Read bundled source files via `{0}/scripts/...`.\n"
                "- Bundled catalog scripts should use `skills` action='run_script', `name`, and `script_id`. Use "
                "`script_id` from the `scripts` list as the primary selector; use `script_ref` only when `script_id` "
                "is unavailable and the exact scripts/... handle is already known.\n"
                "- Use `python.run` only for session scripts, writable copies, or direct Python execution outside "
                "this bundled script catalog.\n"
                "- For `run_script` args, use only argv/subcommands documented by the selected script; run separate "
                "CLI setup commands with the appropriate tool instead of inventing script subcommands.\n"
                "- Keep `cwd_ref`, generated files, and writable copies under `{1}/...`.\n"
                "- Do not call `exec` with `{0}/scripts/...` inside args; exec args are raw child-process argv and do "
                "not resolve handles.\n",
                src, ws)
          : std::string("- This skill does not expose bundled scripts under `scripts/` right now.\n");
  // The document name in the example is fixed text; only the skill name varies. Its shape has to
  // match the resource ids that collect_skill_asset_entries makes.
  const std::string resource_lines = fmt::format(
      "- Read bundled resources with `skills` action='read_resource' and the `resource_id` from the `resources` "
      "list\n"
      "- Example: `{{\"action\": \"read_resource\", \"resource_id\": \"{}:reference:us-102.md\"}}`\n",
      in.skill_name);
  // Stays empty when there are no references, so the section below keeps its general rules without
  // a heading over an empty list.
  std::string reference_list;
  if (!in.reference_names.empty()) {
    reference_list = "\n\n**Available Reference Documents:**\n\n";
    for (const std::string& name : in.reference_names) reference_list += fmt::format("- `{}`\n", name);
    reference_list +=
        "\nRead these using `skills` action='read_resource' with the `resource_id` from the `resources` list. "
        "Resource reads are addressed by skill name and resource id.\n";
  }
  // The names are joined into one text, so "a" and "b" appear as `a, b` inside a single pair of
  // backticks.
  const std::string other_skills =
      in.other_loaded_skills.empty() ? std::string("none") : fmt::format("{}", fmt::join(in.other_loaded_skills, ", "));
  const std::string mention_line = fmt::format(
      "- `@skill:<name>` is a mention token, not a file handle. Use `{}/...` for this loaded skill source and "
      "`{}/...` for this skill workspace.\n",
      src, ws);

  // The skill's text is appended as it is and never used as a format string, so braces in it stay
  // untouched.
  std::string block(in.skill_md);
  block += "\n\n---\n\n## Session Context (Auto-Injected)\n\n**Skill Metadata:**\n";
  block += fmt::format("- Name: `{}`\n- Source: `{}`\n- Python execution rule: {}\n\n", in.skill_name, source,
                       python_rule);
  block +=
      "- This load result already includes the full `SKILL.md`; do not re-read `SKILL.md` with `files`.\n"
      "- This load result does not establish a long-lived current skill; use named handles and resource ids.\n";
  block += fmt::format(
      "**Current Session:**\n- Session ID: `{}`\n- Session Name: `{}`\n- Session root handle: `@session`\n\n",
      in.session_id, in.session_name);
  block += fmt::format("**Your Skill Workspace:**\n- Workspace handle: `{}`\n{}\n", ws, workspace_lines);
  block += fmt::format("**Skill Source & Script Execution:**\n{}\n", script_lines);
  block += fmt::format("**Reference Documents:**\n- Reference files are addressed under: `{}/references/...`\n{}\n{}\n\n",
                       src, resource_lines, reference_list);
  block += fmt::format("**Cross-Skill Integration:**\n- Other skills in this session: `{}`\n{}", other_skills,
                       mention_line);
  block +=
      "- Do not use `../` traversal in handle suffixes; reuse `@tool:*` handles from previous tool results when "
      "chaining outputs\n\n---\n";
  return block;
}

// Assembles the response; references, resources and the context policy go in as given, while each
// script entry is checked and extended first.
Json build_skills_load_response(std::string_view skill_name, std::string_view source_label, std::string_view content,
                                std::string_view source_handle, std::vector<Json> references,
                                const std::vector<Json>& scripts, std::vector<Json> resources, Json context_policy,
                                bool already_loaded, std::optional<std::string_view> message) {
  const std::string ws = runtime::skill_named_workspace_handle(skill_name);
  const std::string src(source_handle);
  // Starts as an array, so that a skill without usable scripts yields an empty list and not null.
  Json enriched = Json::array();
  for (const Json& entry : scripts) {
    // Entries that are no object, lack a string name, or name a blank or unsupported path are left
    // out without an error, so the response may hold fewer scripts than were passed in.
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) continue;
    const std::string relative(infra::trim_whitespace(name->get_ref<const std::string&>()));
    if (relative.empty() || !runtime::is_supported_skill_script_relative_path(relative)) continue;
    std::string script_id;
    if (const auto id = entry.find("script_id"); id != entry.end() && id->is_string())
      script_id = std::string(infra::trim_whitespace(id->get_ref<const std::string&>()));
    // A missing, blank or non-string id is derived from the relative path, so each script kept
    // here has one to be called by.
    if (script_id.empty()) script_id = runtime::skill_script_id_from_relative_path(relative);
    const std::string script_ref = fmt::format("{}/{}", src, relative);
    // Works on a copy, so fields such as `runner` and `path_ref` carry over while the keys set
    // below replace any of the same name.
    Json copy = entry;
    copy["script_id"] = script_id;
    copy["source_root_ref"] = src;
    copy["argument_rule"] = skill_script_argument_rule;
    copy["run_script_resolves_skill_by_name"] = true;
    copy["script_ref"] = script_ref;
    // A ready-made call for this script. With source handle "S" and name "scripts/a.py" its
    // script_ref is "S/scripts/a.py", and it runs in the workspace rather than in the source
    // folder.
    copy["run_action"] = {{"action", "run_script"},
                          {"name", skill_name},
                          {"script_id", script_id},
                          {"script_ref", script_ref},
                          {"cwd_ref", ws}};
    copy["default_cwd_ref"] = ws;
    copy["output_root_ref"] = ws;
    enriched.push_back(std::move(copy));
  }
  // The source handle appears under three names in `handles`, all with the same value; a change to
  // one has to be made to the others. The script_id in `run_script_action` is a placeholder that
  // the reader fills in from the scripts list.
  Json response{
      {"success", true},
      {"skill", skill_name},
      {"source", source_label},
      {"content", content},
      {"handles",
       {{"session_root", "@session"},
        {"source_root", src},
        {"named_root", src},
        {"named_source_root", src},
        {"workspace_root", ws}}},
      {"references", std::move(references)},
      {"scripts", std::move(enriched)},
      {"resources", std::move(resources)},
      {"execution",
       {{"source_root_ref", src},
        {"workspace_root_ref", ws},
        {"run_script_resolves_skill_by_name", true},
        {"argument_rule", skill_script_argument_rule},
        {"selection_rule", skill_script_selection_rule},
        {"bundled_script_rule", skill_bundled_script_rule},
        {"run_script_action",
         {{"action", "run_script"}, {"name", skill_name}, {"script_id", "<script_id from scripts list>"}, {"cwd_ref", ws}}}}},
      {"context_policy", std::move(context_policy)},
      {"already_loaded", already_loaded}};
  // The key is present only for a message with visible text, so readers must treat it as optional.
  if (message && !infra::trim_whitespace(*message).empty()) response["message"] = infra::trim_whitespace(*message);
  return response;
}

}  // namespace ostrel::skills
