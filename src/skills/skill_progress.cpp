/*
 * Turns the arguments of a skill or file tool call into JSON fit for showing progress, with file
 * contents replaced by sizes and with names, origin and ids added. The derive and extract
 * functions read the arguments, the insert functions write into them, and the normalize and build
 * functions combine both. Most additions fill only keys that are absent, so values given by the
 * caller win and the order of the inserts matters: later steps read what earlier ones wrote. Blank
 * strings count as missing when read.
 */
#include "skills/skill_progress.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

using infra::Json;

// Gives null for null arguments, for a value that is no object and for a missing key, so calls can
// be chained into trimmed_string without checks. The pointer leads into `args` and must not be
// kept across changes to it.
const Json* member(const Json* args, std::string_view key) {
  if (!args || !args->is_object()) return nullptr;
  auto found = args->find(key);
  return found == args->end() ? nullptr : &*found;
}

// Presence decides, not content: a key holding null or a blank string is left as it is.
void insert_if_absent(Json& args, std::string_view key, Json value) {
  if (!args.contains(key)) args[std::string(key)] = std::move(value);
}

// "_" is not among the kept characters, so it joins the runs that
// sanitize_skill_operation_fragment folds into one "_".
bool is_kept_fragment_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':';
}

// Tries the attempt id, then the mutation key, then kind and target, and moves on when a part is
// missing or sanitises to nothing. Scope "chat" with action "update" and mutation key "update:my
// skill" gives "skill-op::chat::user_skill::update:my_skill"; an attempt id "a1" would give
// "skill-op::chat::attempt::a1" instead. The attempt form leaves out the source mode, so the id
// stays the same when the mode becomes known later.
std::optional<std::string> operation_id_of(const Json& args, std::string_view scope) {
  const std::string p = sanitize_skill_operation_fragment(scope);
  if (infra::trim_whitespace(scope).empty() || p.empty()) return std::nullopt;
  if (auto attempt = trimmed_string(member(&args, "attempt_id"))) {
    const std::string a = sanitize_skill_operation_fragment(*attempt);
    if (!a.empty()) return "skill-op::" + p + "::attempt::" + a;
  }
  const std::string m = sanitize_skill_operation_fragment(derive_skill_source_mode(&args).value_or("unknown"));
  if (auto key = trimmed_string(member(&args, "mutation_key"))) {
    const std::string k = sanitize_skill_operation_fragment(*key);
    if (!k.empty()) return "skill-op::" + p + "::" + m + "::" + k;
  }
  const auto kind = derive_skill_operation_kind(&args);
  const auto target = derive_skill_operation_target(&args);
  if (kind && target) {
    const std::string d = sanitize_skill_operation_fragment(*kind);
    const std::string t = sanitize_skill_operation_fragment(*target);
    if (!d.empty() && !t.empty()) return "skill-op::" + p + "::" + m + "::" + d + ":" + t;
  }
  return std::nullopt;
}

// Ignores case and outer blanks, so " Write " counts as well.
bool is_files_write_or_append(const Json& args) {
  const Json* action = member(&args, "action");
  if (!action || !action->is_string()) return false;
  const std::string word = infra::ascii_lowercase(infra::trim_whitespace(action->get_ref<const std::string&>()));
  return word == "append" || word == "write";
}

// An object's "content" replaced by its size; "content_redacted" alone for a
// content that is not a text.
void redact_content(Json& object) {
  auto content = object.find("content");
  if (content == object.end()) return;
  // Moved out before the erase, which destroys the element; the size is still needed afterwards.
  const Json value = std::move(*content);
  object.erase(content);
  if (value.is_string())
    insert_content_size_metadata(object, value.get_ref<const std::string&>());
  else
    object["content_redacted"] = true;
}

// A skill's files can hold secrets and grow large: the progress shows each
// file's path and size, never its text. A list given as JSON text is shown as
// the list it names.
void redact_skill_file_contents(Json& args) {
  auto files = args.find("files");
  if (files == args.end()) return;
  if (files->is_string()) {
    auto parsed = infra::json_parse_within(files->get_ref<const std::string&>()).value;
    if (!parsed || !parsed->is_array()) return;
    *files = std::move(*parsed);
  }
  if (!files->is_array()) return;
  for (Json& file : *files)
    if (file.is_object()) redact_content(file);
}

}  // namespace

// Accepts null so that the result of member() can be passed straight in. Returns a copy, which
// stays valid when the JSON changes.
std::optional<std::string> trimmed_string(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The first key with a usable text wins: {"skill": " ", "name": "demo"} gives "demo".
std::optional<std::string> extract_skill_name(const Json* args) {
  for (const char* key : {"skill", "fork_name", "name", "target_name"})
    if (auto name = trimmed_string(member(args, key))) return name;
  return std::nullopt;
}

// Exact, case-sensitive words after trimming: "Create" gives nothing.
std::optional<std::string> derive_skill_operation_kind(const Json* args) {
  auto action = trimmed_string(member(args, "action"));
  if (action && (*action == "create" || *action == "update" || *action == "install")) return action;
  return std::nullopt;
}

// An explicit mode counts only when it is one of the four known words; otherwise the mode follows
// from the action. "update" gives "user_skill", or "official_fork" when from_official is set;
// "install" gives "package" either way.
std::optional<std::string> derive_skill_source_mode(const Json* args) {
  if (auto explicit_mode = trimmed_string(member(args, "source_mode"))) {
    for (const char* mode : {"scratch", "package", "user_skill", "official_fork"})
      if (*explicit_mode == mode) return explicit_mode;
  }
  const auto kind = derive_skill_operation_kind(args);
  if (!kind) return std::nullopt;
  const bool forked = trimmed_string(member(args, "from_official")).has_value();
  if (*kind == "create") return forked ? "official_fork" : "scratch";
  if (*kind == "update") return forked ? "official_fork" : "user_skill";
  return "package";
}

// A name is preferred to a package reference, and that to a source folder.
std::optional<std::string> derive_skill_operation_target(const Json* args) {
  if (auto name = extract_skill_name(args)) return name;
  if (auto package = trimmed_string(member(args, "package_ref"))) return package;
  return trimmed_string(member(args, "source_dir_ref"));
}

// Characters and bytes differ outside ASCII: "é" is one character but two bytes in UTF-8. Both
// numbers overwrite earlier values.
void insert_content_size_metadata(Json& args, std::string_view content) {
  args["content_redacted"] = true;
  args["content_chars"] = infra::utf8_char_count(content);
  args["content_bytes_estimate"] = content.size();
}

// Works byte by byte: "  my  skill! " is trimmed, becomes "my_skill_" and ends as "my_skill". A
// text without a kept character gives an empty string, which operation_id_of treats as a missing
// part.
std::string sanitize_skill_operation_fragment(std::string_view text) {
  std::string out;
  bool replaced = false;
  for (char c : infra::trim_whitespace(text)) {
    if (is_kept_fragment_char(c)) {
      out.push_back(c);
      replaced = false;
    } else if (!replaced) {
      out.push_back('_');
      replaced = true;
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

// Narrower than derive_skill_operation_kind: "install" is not included.
bool is_skill_mutation_progress_action(std::string_view action) {
  const std::string_view trimmed = infra::trim_whitespace(action);
  return trimmed == "create" || trimmed == "update";
}

// Changes nothing unless the action is create or update. {"action": "update", "name": "demo"}
// gains skill "demo" and mutation_key "update:demo". A blank origin keeps the progress_origin
// already there.
void insert_skill_progress_metadata(Json& args, std::string_view origin) {
  if (!args.is_object()) return;
  const auto action = trimmed_string(member(&args, "action"));
  if (!action || !is_skill_mutation_progress_action(*action)) return;
  if (const std::string_view word = infra::trim_whitespace(origin); !word.empty()) args["progress_origin"] = word;
  const auto name = extract_skill_name(&args);
  if (!name) return;
  insert_if_absent(args, "skill", *name);
  insert_if_absent(args, "name", *name);
  // Read again from `args` because a skill already present was kept; when that one is blank, no
  // key is made.
  if (auto skill = trimmed_string(member(&args, "skill"))) insert_if_absent(args, "mutation_key", *action + ":" + *skill);
}

void insert_skill_progress_operation_metadata(Json& args, std::string_view scope, std::string_view family,
                                              std::string_view role, std::optional<std::string_view> attempt_id,
                                              std::optional<std::uint32_t> attempt_seq) {
  if (!args.is_object()) return;
  const auto kind = derive_skill_operation_kind(&args);
  if (kind) insert_if_absent(args, "operation_kind", *kind);
  if (auto mode = derive_skill_source_mode(&args)) insert_if_absent(args, "source_mode", *mode);
  if (auto target = derive_skill_operation_target(&args)) {
    // For an install the target is stored as the package reference, even when it was found under a
    // name key.
    if (kind == "install") {
      insert_if_absent(args, "package_ref", *target);
    } else {
      insert_if_absent(args, "skill", *target);
      insert_if_absent(args, "name", *target);
    }
  }
  // Has to be written before operation_id_of runs, which looks for the attempt id in `args`.
  // Unlike the filled-in keys, a non-blank id replaces an earlier one.
  if (attempt_id) {
    if (const std::string_view id = infra::trim_whitespace(*attempt_id); !id.empty()) args["attempt_id"] = id;
  }
  // A sequence of 0 counts as not given.
  if (attempt_seq && *attempt_seq != 0) args["attempt_seq"] = *attempt_seq;
  if (auto id = operation_id_of(args, scope)) insert_if_absent(args, "operation_id", *id);
  if (const std::string_view word = infra::trim_whitespace(family); !word.empty()) args["phase_family"] = word;
  if (const std::string_view word = infra::trim_whitespace(role); !word.empty()) args["presentation_role"] = word;
}

// Works on a copy, so the caller's arguments keep their contents for the real call. Other tools'
// arguments come back unchanged.
std::optional<Json> normalize_tool_progress_args(std::string_view tool_name, const std::optional<Json>& args,
                                                 std::optional<std::string_view> origin) {
  if (!args) return std::nullopt;
  if (infra::equals_ignore_ascii_case(tool_name, "files")) {
    // Other file actions are passed on as they are.
    if (!args->is_object() || !is_files_write_or_append(*args)) return args;
    Json shown = *args;
    redact_content(shown);
    return shown;
  }
  if (infra::equals_ignore_ascii_case(tool_name, "skills") && args->is_object()) {
    Json copy = *args;
    redact_skill_file_contents(copy);
    // Without an origin the blank one is passed, which adds the names and the mutation key but no
    // progress_origin.
    if (origin) {
      insert_skill_progress_metadata(copy, *origin);
    } else if (auto action = trimmed_string(member(&copy, "action")); action && is_skill_mutation_progress_action(*action)) {
      insert_skill_progress_metadata(copy, "");
    }
    return copy;
  }
  return args;
}

// Serves calls whose arguments are not complete yet: a single known name fills both keys, while
// two different ones are each kept under their own.
Json build_partial_skill_mutation_progress_args(std::string_view action, std::optional<std::string_view> skill,
                                                std::optional<std::string_view> name) {
  Json args = Json::object();
  args["action"] = infra::trim_whitespace(action);
  auto text_of = [](std::optional<std::string_view> value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    const std::string_view trimmed = infra::trim_whitespace(*value);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  };
  const auto skill_text = text_of(skill);
  const auto name_text = text_of(name);
  if (auto shown = name_text ? name_text : skill_text) args["name"] = *shown;
  if (auto shown = skill_text ? skill_text : name_text) args["skill"] = *shown;
  insert_skill_progress_metadata(args, "mutation");
  return args;
}

// Builds a new object from chosen keys instead of copying `args`, so file contents and unknown
// keys do not get into the progress. Returns nothing for actions other than create and update.
std::optional<Json> build_skill_authoring_progress_args_from_mutation_args(const Json& args, std::string_view scope,
                                                                           std::optional<std::string_view> attempt_id,
                                                                           std::optional<std::uint32_t> attempt_seq) {
  const auto action = trimmed_string(member(&args, "action"));
  if (!action || !is_skill_mutation_progress_action(*action)) return std::nullopt;
  Json out = Json::object();
  out["progress_origin"] = "authoring";
  out["action"] = *action;
  if (auto name = extract_skill_name(&args)) {
    out["skill"] = *name;
    out["name"] = *name;
  }
  insert_if_absent(out, "phase", "authoring");
  insert_skill_progress_metadata(out, "authoring");
  // Copied before the operation metadata is added, because from_official decides the source mode
  // there: a create with it becomes "official_fork", without it "scratch".
  for (const char* key : {"from_official", "fork_name", "target_name", "package_ref"})
    if (const Json* value = member(&args, key)) insert_if_absent(out, key, *value);
  insert_skill_progress_operation_metadata(out, scope, "authoring", "stage", attempt_id, attempt_seq);
  return out;
}

}  // namespace ostrel::skills
