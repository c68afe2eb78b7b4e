/*
 * Checks a skill folder and stops at the first problem, which it reports as a code and a message.
 * The main path reads SKILL.md, cuts out its front matter, parses it into a flat map and checks
 * the fields, then goes on to the optional JSON manifest and the entries in the folder's root. The
 * helper checks return no value when all is well and the problem's text otherwise;
 * validate_skill_structure adds the code. The steps build on each other: encoding is checked
 * before parsing, and types before values are read. Nothing is kept between calls.
 */
#include "skills/skill_validator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/unicode_case.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Compared exactly, case included, and printed in this order in the error message. The array sizes
// here and below are written out, so a new item needs a new count too.
constexpr std::array<std::string_view, 7> allowed_front_matter_keys{
    "allowed-tools", "compatibility", "context_policy", "description", "license", "metadata", "name"};
// One of these at the top level is enough for manifest_like_json to say yes.
constexpr std::array<std::string_view, 10> manifest_like_keys{
    "name", "description", "version", "author", "alias", "runtime", "credentials", "mcp_dependencies", "tests",
    "outputs"};
// Must stay in lower case with single spaces, because validate_requirement_entry compares them
// with text brought into that form. "pip3" needs its own item, since "pip" matches as a whole word
// only.
constexpr std::array<std::string_view, 7> refused_pip_prefixes{
    "pip", "pip3", "python -m pip", "python3 -m pip", "py -m pip", "uv pip", "uvx pip"};
constexpr std::array<std::string_view, 4> manifest_string_lists{"credentials", "mcp_dependencies", "tests",
                                                                "outputs"};
constexpr std::string_view manifest_file = "skill.manifest.json";
// Counted in characters, not bytes. The error message spells out 1024 itself, so both have to
// change together.
constexpr std::size_t max_description_chars = 1024;

// The folder's last component as text; empty when it is not UTF-8.
std::string folder_name(const fs::path& dir) {
  fs::path name = dir.filename();
  // A path with a trailing slash has an empty last component: "skills/pdf/" has the parent path
  // "skills/pdf", which gives "pdf".
  if (name.empty()) name = dir.parent_path().filename();
  const std::string text = name.string();
  // Callers compare the result with non-empty names only, so the empty text shows up as a
  // mismatch.
  return infra::is_valid_utf8(text) ? text : std::string();
}

std::string joined(const std::vector<std::string>& items) { return infra::join_texts(items, ", "); }

// A failed read and invalid UTF-8 look the same to the caller, which needs no reason because it
// only asks whether the file resembles a manifest.
std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = infra::read_file_bytes(path);
  if (!bytes || !infra::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Checks the types first, then whether the block says anything at all. The count of dependencies
// links the parts: both the isolated_env rule and the final emptiness rule depend on it.
std::optional<std::string> check_runtime(const infra::Json& runtime) {
  if (!runtime.is_object()) return "skill.manifest.json field 'runtime' must be an object";
  const auto python_version = runtime.find("python_version");
  // This check has to come before the blank test further down, which reads the value as a string.
  if (python_version != runtime.end() && !python_version->is_string()) {
    return "skill.manifest.json runtime.python_version must be a string";
  }
  std::size_t dependencies = 0;
  if (const auto list = runtime.find("dependencies"); list != runtime.end()) {
    constexpr std::string_view not_strings = "skill.manifest.json runtime.dependencies must be an array of strings";
    if (!list->is_array()) return std::string(not_strings);
    for (const auto& entry : *list) {
      if (!entry.is_string()) return std::string(not_strings);
      const std::string_view trimmed = infra::trim_whitespace(entry.get_ref<const std::string&>());
      // The entry is trimmed first because validate_requirement_entry looks at its first
      // character: with leading blanks, " -r list.txt" would not be seen as an option.
      if (trimmed.empty()) {
        return "skill.manifest.json runtime.dependencies must contain non-empty single-line Python requirement "
               "entries";
      }
      if (auto problem = validate_requirement_entry(trimmed)) return problem;
      ++dependencies;
    }
  }
  if (const auto isolated = runtime.find("isolated_env"); isolated != runtime.end()) {
    if (!isolated->is_boolean()) return "skill.manifest.json runtime.isolated_env must be a boolean";
    // An empty dependencies array leaves the count at 0 and so is treated like a missing one.
    if (isolated->get<bool>() && dependencies == 0) {
      return "skill.manifest.json runtime.isolated_env should only be true when runtime.dependencies is non-empty";
    }
  }
  // The missing case is tested first, so the end iterator is never dereferenced. A block of
  // {"isolated_env": false} counts as empty: it has no version and no dependencies, and the flag
  // alone does not fill it.
  const bool version_blank = python_version == runtime.end() ||
                             infra::is_all_whitespace(python_version->get_ref<const std::string&>());
  if (version_blank && dependencies == 0) {
    return "skill.manifest.json runtime is empty. Omit the runtime block or declare actual "
           "python_version/dependencies.";
  }
  return std::nullopt;
}

}  // namespace

// Builds a failed result with exactly one error, as validation stops at the first problem.
ValidationResult ValidationResult::fail(std::string code, std::string message) {
  return ValidationResult{.errors = {{std::move(code), std::move(message)}}, .warnings = {}, .valid = false};
}

// Gives one fixed sentence for a clean pass; otherwise a heading, then errors, then warnings, one
// per line. A failure with code A and message b reads "Skill structure validation failed:", then
// "[ERROR A] b".
std::string ValidationResult::to_summary_string() const {
  if (valid && warnings.empty()) return "Skill structure is valid.";
  std::vector<std::string> lines{valid ? "Skill structure passed with warnings:" : "Skill structure validation failed:"};
  for (const auto& issue : errors) lines.push_back(fmt::format("[ERROR {}] {}", issue.code, issue.message));
  for (const auto& issue : warnings) lines.push_back(fmt::format("[WARN {}] {}", issue.code, issue.message));
  return infra::join_texts(lines, "\n");
}

// Returns the lines between an opening "---" on the very first line and the next "---", joined by
// plain newlines. A missing opening or closing line gives no value, but "---" directly followed by
// "---" gives an empty block, which later fails for its missing name.
std::optional<std::string> cut_validator_front_matter(std::string_view markdown) {
  const std::vector<std::string_view> lines = infra::split_lines_without_cr(markdown);
  if (lines.size() < 2 || infra::trim_whitespace(lines[0]) != "---") return std::nullopt;
  for (std::size_t end = 1; end < lines.size(); ++end) {
    // Blanks around the marker are ignored, so an indented "---" ends the block as well.
    if (infra::trim_whitespace(lines[end]) != "---") continue;
    std::string block;
    for (std::size_t i = 1; i < end; ++i) {
      if (i > 1) block += '\n';
      block += lines[i];
    }
    return block;
  }
  return std::nullopt;
}

// Reads a small flat part of YAML: keys start in the first column and indented lines are added to
// the key above as plain text. "metadata:" followed by indented "a: 1" and "b: 2" gives one value
// of two lines, "a: 1" and "b: 2". Text outside this form gives no value.
std::optional<std::map<std::string, std::string>> parse_validator_front_matter(std::string_view block) {
  std::map<std::string, std::string> values;
  // Points at a value inside the map; this stays valid while keys are added, because std::map does
  // not move its elements.
  std::string* current = nullptr;
  for (std::string_view line : infra::split_lines_without_cr(block)) {
    const std::string_view trimmed = infra::trim_whitespace(line);
    // Skipping blank lines also makes line.front() below valid. A "#" later in a line is not a
    // comment here and stays in the value.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (line.front() != ' ' && line.front() != '\t') {
      const std::size_t colon = trimmed.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      const std::string_view key = infra::trim_whitespace(trimmed.substr(0, colon));
      if (key.empty()) return std::nullopt;
      std::string_view value = infra::trim_whitespace(trimmed.substr(colon + 1));
      // Strips one matching pair of quotes and leaves escapes inside untouched. The length test
      // keeps a lone quote mark from being taken as both ends.
      if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      // A repeated key overwrites the earlier value, and indented lines that follow extend the new
      // one.
      current = &(values[std::string(key)] = std::string(value));
      continue;
    }
    // An indented line before the first key has nothing to belong to.
    if (!current) return std::nullopt;
    if (!current->empty()) *current += '\n';
    *current += trimmed;
  }
  return values;
}

// The order decides which problem a user sees when there are several: the front matter comes
// first, then the forbidden root, the JSON manifest and last the root layout.
ValidationResult validate_skill_structure(const fs::path& skill_dir) {
  const fs::path skill_md = skill_dir / "SKILL.md";
  if (!infra::path_exists(skill_md)) return ValidationResult::fail("SKILL_MD_MISSING", "SKILL.md not found");
  auto manifest = SkillContentStore::read_manifest(skill_dir);
  if (!manifest) return ValidationResult::fail("SKILL_MD_UNREADABLE", "Could not read SKILL.md: " + manifest.error());
  auto bytes = SkillContentStore::read_file(skill_dir, *manifest, "SKILL.md");
  if (!bytes) return ValidationResult::fail("SKILL_MD_UNREADABLE", "Could not read SKILL.md: " + bytes.error());
  // The text is parsed and its characters counted later, so faulty encoding has to stop the check
  // here.
  if (auto fault = infra::first_utf8_fault(*bytes)) {
    return ValidationResult::fail("SKILL_MD_UNREADABLE", "Could not read SKILL.md: " + infra::describe_utf8_fault(*fault));
  }
  auto block = cut_validator_front_matter(*bytes);
  if (!block) return ValidationResult::fail("SKILL_MD_FRONTMATTER_MISSING", "Invalid frontmatter format");
  auto front = parse_validator_front_matter(*block);
  if (!front) {
    return ValidationResult::fail("SKILL_MD_FRONTMATTER_INVALID", "Invalid YAML in frontmatter: unsupported syntax");
  }
  // All unknown keys are gathered before failing, so one message names them together, in the map's
  // sorted order.
  std::vector<std::string> unexpected;
  for (const auto& [key, value] : *front) {
    if (std::ranges::find(allowed_front_matter_keys, key) == allowed_front_matter_keys.end()) unexpected.push_back(key);
  }
  if (!unexpected.empty()) {
    return ValidationResult::fail(
        "SKILL_MD_UNEXPECTED_KEYS",
        fmt::format("Unexpected key(s) in SKILL.md frontmatter: {}. Allowed properties are: {}", joined(unexpected),
                    joined({allowed_front_matter_keys.begin(), allowed_front_matter_keys.end()})));
  }
  const auto name_entry = front->find("name");
  if (name_entry == front->end()) return ValidationResult::fail("SKILL_MD_NAME_MISSING", "Missing 'name' in frontmatter");
  const auto description_entry = front->find("description");
  if (description_entry == front->end()) {
    return ValidationResult::fail("SKILL_MD_DESCRIPTION_MISSING", "Missing 'description' in frontmatter");
  }
  // Trimmed again because quotes protect inner blanks in the parser: name: " pdf " arrives here
  // with its blanks and becomes "pdf".
  const std::string name(infra::trim_whitespace(name_entry->second));
  if (name.empty()) return ValidationResult::fail("SKILL_MD_NAME_EMPTY", "Frontmatter 'name' cannot be empty");
  if (!is_valid_skill_name(name)) {
    // The doubled braces are fmt's escape; the message shows {1,63}.
    return ValidationResult::fail("SKILL_MD_NAME_FORMAT",
                                  fmt::format("Name '{}' must match ^[a-z0-9][a-z0-9_-]{{1,63}}$", name));
  }
  if (const std::string folder = folder_name(skill_dir); name != folder) {
    return ValidationResult::fail("SKILL_MD_NAME_MISMATCH",
                                  fmt::format("Frontmatter name '{}' must match skill directory '{}'", name, folder));
  }
  const std::string_view description = infra::trim_whitespace(description_entry->second);
  if (description.empty()) {
    return ValidationResult::fail("SKILL_MD_DESCRIPTION_EMPTY", "Frontmatter 'description' cannot be empty");
  }
  if (description.find_first_of("<>") != std::string_view::npos) {
    return ValidationResult::fail("SKILL_MD_DESCRIPTION_ANGLE_BRACKETS",
                                  "Description cannot contain angle brackets (< or >)");
  }
  if (const std::size_t chars = infra::utf8_char_count(description); chars > max_description_chars) {
    return ValidationResult::fail(
        "SKILL_MD_DESCRIPTION_TOO_LONG",
        fmt::format("Description is too long ({} characters). Maximum is 1024 characters.", chars));
  }
  // This test has to stay ahead of validate_root_layout, which lets a folder named "agents" pass
  // and relies on it being reported here under its own code.
  if (infra::path_exists(skill_dir / "agents")) {
    return ValidationResult::fail(
        "SKILL_FORBIDDEN_ROOT",
        "Forbidden root 'agents/'. Ostrel skills should use references/, scripts/, and assets/ instead.");
  }
  if (auto problem = validate_manifest(skill_dir)) return ValidationResult::fail("SKILL_MANIFEST_INVALID", *problem);
  if (auto problem = validate_root_layout(skill_dir)) return ValidationResult::fail("SKILL_LAYOUT_INVALID", *problem);
  return ValidationResult{};
}

// The manifest is optional, so a missing file is no problem. A file that exists must be readable,
// valid UTF-8 and a JSON object before its fields are looked at.
std::optional<std::string> validate_manifest(const fs::path& skill_dir) {
  const fs::path path = skill_dir / manifest_file;
  std::error_code error;
  // symlink_status does not follow links, so a link to a missing target counts as present and
  // fails on reading, instead of passing as an absent manifest.
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  auto bytes = infra::read_file_bytes(path);
  if (!bytes) return fmt::format("Could not read {}: {}", manifest_file, std::generic_category().message(bytes.error()));
  if (!infra::is_valid_utf8(*bytes)) return fmt::format("Could not read {}: stream did not contain valid UTF-8", manifest_file);
  auto parsed = infra::json_parse_within(*bytes);
  if (!parsed.value) return fmt::format("Invalid JSON in {}: {}", manifest_file, parsed.error);
  const infra::Json& manifest = *parsed.value;
  if (!manifest.is_object()) return fmt::format("{} must contain a JSON object", manifest_file);

  if (const auto name = manifest.find("name"); name != manifest.end()) {
    if (!name->is_string()) return "skill.manifest.json field 'name' must be a string";
    const std::string_view trimmed = infra::trim_whitespace(name->get_ref<const std::string&>());
    // A blank name is accepted like a missing one; any other has to equal the folder name exactly
    // after trimming.
    if (const std::string folder = folder_name(skill_dir); !trimmed.empty() && trimmed != folder) {
      return fmt::format("skill.manifest.json name '{}' must match skill directory '{}'", trimmed, folder);
    }
  }
  if (const auto runtime = manifest.find("runtime"); runtime != manifest.end()) {
    if (auto problem = check_runtime(*runtime)) return problem;
  }
  for (std::string_view field : manifest_string_lists) {
    const auto list = manifest.find(std::string(field));
    if (list == manifest.end()) continue;
    // The array test is needed because all_of over an object would look at its values and could
    // accept {"a": "b"}. An empty array passes, and so does an empty string within one.
    if (!list->is_array() || !std::ranges::all_of(*list, [](const auto& entry) { return entry.is_string(); })) {
      return fmt::format("skill.manifest.json field '{}' must be an array of strings", field);
    }
  }
  return std::nullopt;
}

// Expects an entry that is already trimmed and not empty, as check_runtime passes it. It refuses
// line breaks, options and pip commands, but does not check that the rest is a well-formed
// requirement.
std::optional<std::string> validate_requirement_entry(std::string_view entry) {
  if (entry.find_first_of("\r\n") != std::string_view::npos) {
    return "skill.manifest.json runtime.dependencies must contain single-line Python requirement entries";
  }
  if (entry.starts_with('-')) {
    return "skill.manifest.json runtime.dependencies must contain Python requirement entries, not pip options";
  }
  // The words joined with one space and lower-cased, so "Uv  Pip" is "uv pip".
  std::string words;
  std::string_view rest = entry;
  while (true) {
    rest = infra::trim_whitespace_start(rest);
    if (rest.empty()) break;
    std::size_t end = 0;
    // Steps by whole characters, so a word is not split inside a multi-byte sequence and Unicode
    // blanks separate words too. The minimum step of 1 keeps the loop moving if a length comes
    // back as 0.
    while (end < rest.size() && !infra::is_unicode_whitespace(infra::utf8_code_point_at(rest, end))) {
      end += std::max<std::size_t>(infra::utf8_char_length(rest, end), 1);
    }
    if (!words.empty()) words += ' ';
    words += rest.substr(0, end);
    rest.remove_prefix(end);
  }
  const std::string normalized = infra::unicode_lowercase(words);
  for (std::string_view prefix : refused_pip_prefixes) {
    // Matches whole words: "pip install x" is refused, while "pipdeptree" passes because a "d"
    // follows the prefix. The index is in range, since a text that starts with the prefix and
    // differs from it must be longer.
    if (normalized == prefix || (normalized.starts_with(prefix) && normalized[prefix.size()] == ' ')) {
      return "skill.manifest.json runtime.dependencies must contain Python requirement entries, not pip commands";
    }
  }
  return std::nullopt;
}

// Reports the first entry in the root that has no place there. Entries are sorted by lower-cased
// name, so the one reported does not hang on the order in which the file system lists them.
std::optional<std::string> validate_root_layout(const fs::path& skill_dir) {
  const bool manifest_present = infra::is_existing_file(skill_dir / manifest_file);
  std::error_code error;
  fs::directory_iterator listing(skill_dir, error);
  if (error) return fmt::format("Could not read skill directory: {}", error.message());
  struct Entry {
    std::string key;  // the lower-cased name, for the order
    std::string name;
    fs::path path;
  };
  std::vector<Entry> entries;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string name = infra::utf8_decode_lossy(it->path().filename().string());
    // Braced initialisers are evaluated from left to right, so the key is computed before the name
    // is moved away. The original path is kept for file checks, because the decoded name may
    // differ from the bytes on disk.
    entries.push_back({infra::unicode_lowercase(name), std::move(name), it->path()});
  }
  std::ranges::stable_sort(entries, {}, &Entry::key);
  for (const Entry& entry : entries) {
    // Hidden entries are ignored. The two known files must match in case: "Skill.Manifest.json" is
    // not skipped and ends up as an unsupported file.
    if (entry.key.starts_with('.') || entry.name == manifest_file || entry.name == "SKILL.md") continue;
    if (infra::is_existing_dir(entry.path)) {
      // Folder names are compared with their case, so "Scripts" is refused.
      if (infra::is_one_of(entry.name, {"references", "scripts", "assets", "agents"})) continue;
      return fmt::format(
          "Unsupported root directory '{}/'. Ostrel skills should use references/, scripts/, and assets/ instead.",
          entry.name);
    }
    // What is neither a folder nor a file for these helpers is passed over without a message.
    if (!infra::is_existing_file(entry.path)) continue;
    // Uses the lower-cased key, so "README.MD" is accepted too.
    if (entry.key.ends_with(".md") ||
        std::ranges::any_of(std::array<std::string_view, 3>{"license", "notice", "copying"},
                            [&](std::string_view base) { return auxiliary_doc_base_matches(entry.key, base); })) {
      continue;
    }
    // Both outcomes are errors; the content only picks the message. A manifest.json with none of
    // the known keys falls through to the general one for unsupported files.
    if ((entry.key == "manifest.json" || entry.key == "_meta.json") && manifest_like_json(entry.path)) {
      // With a real manifest beside it, renaming would collide, so the advice is to merge; without
      // one, a rename is enough.
      if (manifest_present) {
        return fmt::format("Legacy manifest alias '{}' conflicts with '{}'. Merge it into '{}' and remove the alias.",
                           entry.name, manifest_file, manifest_file);
      }
      return fmt::format("Legacy manifest alias '{}' detected. Rename it to '{}' and rerun validation.", entry.name,
                         manifest_file);
    }
    return fmt::format(
        "Unsupported root file '{}'. Use Markdown for auxiliary docs, or put runtime materials under references/, "
        "scripts/, and assets/.",
        entry.name);
  }
  return std::nullopt;
}

// Looks at key names at the top level only, so {"version": null} counts. A file that cannot be
// read or parsed, or is not an object, gives false, and the caller then uses its general message.
bool manifest_like_json(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return false;
  auto parsed = infra::json_parse_within(*text).value;
  if (!parsed || !parsed->is_object()) return false;
  return std::ranges::any_of(manifest_like_keys, [&](std::string_view key) { return parsed->contains(key); });
}

}  // namespace ostrel::skills
