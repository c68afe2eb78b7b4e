/*
 * Reads a skill manifest from JSON, either raw text or an already parsed value, and writes it back
 * as indented JSON. Raw text goes through TextReader, which fills the record while it moves a
 * cursor over the text, so the first fault in text order is the one reported. The value_ functions
 * apply the same type rules to a parsed tree, so a change to the accepted shape has to be made in
 * both. Top-level keys without a field of their own are carried along in extra_fields, so they
 * survive reading and writing. read_skill_manifest_file puts the file and UTF-8 checks in front of
 * the text reader.
 */
#include "skills/skill_manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/records/json_text_cursor.hpp"
#include "infra/records/record_form.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

using infra::OrderedJson;
using Result = std::expected<void, std::string>;

// These two name the expected type when something other than an object stands where the document
// or its runtime block belongs.
constexpr std::string_view kDocument = "struct SkillManifestDocument";
constexpr std::string_view kRuntime = "struct SkillRuntimeManifest";
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum SkillManifestOutput";
// The top-level object is the first level; the 128th fails.
constexpr int kMaxDepth = 127;

// Call this after is_text_or_null has accepted the value; null and a missing member both end up as
// an absent text.
std::optional<std::string> optional_text_of(const OrderedJson& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

bool is_text_or_null(const OrderedJson& value) { return value.is_string() || value.is_null(); }

// Reads a manifest from text at the cursor, member by member in text order.
class TextReader {
 public:
  // A reader serves one document: seen_ is not cleared between reads, so a second document would
  // meet its own keys as duplicates.
  explicit TextReader(std::string_view text) : in_(text, kMaxDepth, "recursion limit exceeded") {}

  std::expected<SkillManifestDocument, std::string> document() {
    SkillManifestDocument doc;
    // Members are stored in doc as they are read. On an error the half-filled doc is dropped and
    // the message alone is returned.
    if (auto read = object(kDocument, [&](const std::string& key) { return member(doc, key); }); !read) {
      return std::unexpected(read.error());
    }
    // Without this check a text such as `{} {}` would be taken as an empty manifest, because
    // object() stops right after the first closing brace.
    if (auto end = in_.expect_end(); !end) return std::unexpected(end.error());
    return doc;
  }

 private:
  std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(in_.error(message)); }
  // Callers read the misplaced value whole before they come here, so the reported position lies
  // behind that value, and a syntax error inside it is reported instead of the type error.
  std::unexpected<std::string> wrong(const OrderedJson& found, std::string_view expected) {
    return fail(infra::invalid_type_text(found, expected));
  }

  std::expected<OrderedJson, std::string> value() { return in_.read_value(); }

  // An object whose members go to `on_member` after their key (the value is
  // still at the cursor); anything else is the type error for `expected`.
  template <class OnMember>
  Result object(std::string_view expected, OnMember on_member) {
    auto next = in_.peek();
    // Empty input ends here, since document() starts with object() and there is no character to
    // look at.
    if (!next) return fail("EOF while parsing a value");
    if (*next != '{') {
      auto found = value();
      if (!found) return std::unexpected(found.error());
      return wrong(*found, expected);
    }
    in_.bump();
    // Each container counts as a level: the document is 1, its `outputs` list 2 and a descriptor
    // in that list 3. The matching leave() runs on success alone, as any error abandons the whole
    // read.
    if (auto depth = in_.enter(); !depth) return depth;
    // `first` tells next_item whether it stands before the first item or after an earlier one,
    // where a separator is due.
    for (bool first = true;; first = false) {
      auto more = in_.next_item('}', first);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (in_.peek() != '"') {
        in_.bump();
        return fail("key must be a string");
      }
      auto key = in_.read_string();
      if (!key) return std::unexpected(key.error());
      // The colon has not been read yet. The handler must take the colon and then exactly one
      // value, or the next round of next_item starts in the wrong place.
      if (auto handled = on_member(*key); !handled) return handled;
    }
    in_.leave();
    return {};
  }

  Result colon() { return in_.expect(':', "`:`"); }

  // A known key met a second time fails right after the key.
  Result first_time(std::set<std::string>& seen, const std::string& key) {
    // The set belongs to the caller, one per object, so `description` at the top level and
    // `description` in an output do not collide. The check comes before the colon: in
    // `{"name":"a","name":"b"}` the error is raised before "b" is looked at.
    if (!seen.insert(key).second) return fail(infra::duplicate_field_text(key));
    return colon();
  }

  Result optional_text(std::optional<std::string>& out) {
    auto found = value();
    if (!found) return std::unexpected(found.error());
    if (!is_text_or_null(*found)) return wrong(*found, "a string");
    out = optional_text_of(*found);
    return {};
  }

  // A list whose items `read_item` takes one by one; anything else is "a sequence" misplaced.
  template <class ReadItem>
  Result sequence(ReadItem read_item) {
    // At the end of the input peek() does not equal '[' either, so value() is left to report that
    // case.
    if (in_.peek() != '[') {
      auto found = value();
      if (!found) return std::unexpected(found.error());
      return wrong(*found, "a sequence");
    }
    in_.bump();
    if (auto depth = in_.enter(); !depth) return depth;
    for (bool first = true;; first = false) {
      auto more = in_.next_item(']', first);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (auto taken = read_item(); !taken) return taken;
    }
    in_.leave();
    return {};
  }

  Result text_list(std::vector<std::string>& out) {
    // Starts from an empty list, so the result holds the items of this array alone. Null is not a
    // list: `"tests": null` is a type error, whereas `"name": null` is accepted as absent.
    out.clear();
    return sequence([&]() -> Result {
      auto item = value();
      if (!item) return std::unexpected(item.error());
      if (!item->is_string()) return wrong(*item, "a string");
      out.push_back(item->get<std::string>());
      return {};
    });
  }

  Result boolean(bool& out) {
    auto found = value();
    if (!found) return std::unexpected(found.error());
    if (!found->is_boolean()) return wrong(*found, "a boolean");
    out = found->get<bool>();
    return {};
  }

  // The index is the position in the array form and also the position in the `keys` table of
  // runtime(), so the two orders must stay the same. Callers pass 0 to 2, and the default branch
  // stands for 2.
  Result runtime_field(std::size_t index, SkillRuntimeManifest& out) {
    switch (index) {
      case 0: return optional_text(out.python_version);
      case 1: return text_list(out.dependencies);
      default: return boolean(out.isolated_env);
    }
  }

  Result runtime(SkillRuntimeManifest& out) {
    // Resetting first gives members that are not mentioned their defaults: `{}` and `[]` both
    // yield an empty runtime block.
    out = {};
    // The block may also come as an array of up to three items in field order: `["3.11", ["x"],
    // true]` sets the version, one dependency and the isolated flag. A shorter array leaves the
    // rest at their defaults.
    if (in_.peek() == '[') {
      in_.bump();
      if (auto depth = in_.enter(); !depth) return depth;
      for (std::size_t index = 0;; ++index) {
        auto more = in_.next_item(']', index == 0);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // Indexes 0, 1 and 2 are the fields, so a fourth item fails here before its value is read.
        if (index == 3) return fail("trailing characters");
        if (auto read = runtime_field(index, out); !read) return read;
      }
      in_.leave();
      return {};
    }
    // A separate set from seen_, because keys of the runtime block are counted apart from
    // top-level ones.
    std::set<std::string> seen;
    return object(kRuntime, [&](const std::string& key) -> Result {
      static constexpr std::string_view keys[] = {"python_version", "dependencies", "isolated_env"};
      auto known = std::ranges::find(keys, key);
      if (known == std::end(keys)) {
        // An unknown key in the block is still read, to check its syntax and move the cursor past
        // it, but its value is dropped. Unlike at the top level it is not kept, so it is gone when
        // the manifest is written again.
        if (auto c = colon(); !c) return c;
        auto skipped = value();
        if (!skipped) return std::unexpected(skipped.error());
        return {};
      }
      if (auto first = first_time(seen, key); !first) return first;
      return runtime_field(static_cast<std::size_t>(known - std::begin(keys)), out);
    });
  }

  // A string, or a descriptor object or array; whatever else, and any fault
  // inside a descriptor, is the untagged text once the item is read whole.
  std::expected<SkillManifestOutput, std::string> output() {
    auto next = in_.peek();
    if (next == '"') {
      auto text = in_.read_string();
      if (!text) return std::unexpected(text.error());
      return SkillManifestOutput(std::move(*text));
    }
    if (next != '{' && next != '[') {
      // A number, boolean or null is read to its end first, so malformed JSON is reported as such
      // and not as an output of the wrong kind.
      auto found = value();
      if (!found) return std::unexpected(found.error());
      return fail(kUntagged);
    }
    SkillManifestOutputDescriptor descriptor;
    // The order here matches `keys` below and the array form, so `["report", "md"]` sets name and
    // format and leaves description absent.
    std::optional<std::string>* fields[] = {&descriptor.name, &descriptor.format, &descriptor.description};
    // Turns false on a wrong shape without stopping the loop. Syntax and depth errors further on
    // in the same item therefore still win, and the untagged text is reported from behind the
    // closing bracket.
    bool fits = true;
    const bool is_object = next == '{';
    const char close = is_object ? '}' : ']';
    in_.bump();
    if (auto depth = in_.enter(); !depth) return std::unexpected(depth.error());
    std::set<std::string> seen;
    for (std::size_t index = 0;; ++index) {
      auto more = in_.next_item(close, index == 0);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      std::optional<std::string>* target = nullptr;
      if (is_object) {
        if (in_.peek() != '"') {
          in_.bump();
          return fail("key must be a string");
        }
        auto key = in_.read_string();
        if (!key) return std::unexpected(key.error());
        if (auto c = colon(); !c) return std::unexpected(c.error());
        static constexpr std::string_view keys[] = {"name", "format", "description"};
        if (auto known = std::ranges::find(keys, *key); known != std::end(keys)) {
          target = fields[known - std::begin(keys)];
          // A repeated descriptor key makes the item unfit and is not reported as a duplicate
          // field. The later value does overwrite the earlier one, but the descriptor is discarded
          // anyway.
          if (!seen.insert(*key).second) fits = false;
        }
      } else if (index < 3) {
        target = fields[index];
      } else {
        // A fourth array item makes the descriptor unfit, while an unknown key in the object form
        // is merely ignored: `target` stays null and `fits` is left alone.
        fits = false;
      }
      // Read even when there is no target, since the cursor has to pass the value before next_item
      // can go on.
      auto item = value();
      if (!item) return std::unexpected(item.error());
      if (target) {
        if (is_text_or_null(*item)) {
          *target = optional_text_of(*item);
        } else {
          fits = false;
        }
      }
    }
    in_.leave();
    // An empty object or array does fit and gives a descriptor with nothing set;
    // normalize_manifest_outputs drops it later.
    if (!fits) return fail(kUntagged);
    return SkillManifestOutput(std::move(descriptor));
  }

  Result outputs(std::vector<SkillManifestOutput>& out) {
    out.clear();
    return sequence([&]() -> Result {
      auto item = output();
      if (!item) return std::unexpected(item.error());
      out.push_back(std::move(*item));
      return {};
    });
  }

  // Sends one top-level member to its field. At most one of `text` and `list` is set; the two keys
  // with a shape of their own are compared by name.
  Result member(SkillManifestDocument& doc, const std::string& key) {
    std::optional<std::string>* text = key == "name"          ? &doc.name
                                       : key == "version"     ? &doc.version
                                       : key == "description" ? &doc.description
                                       : key == "author"      ? &doc.author
                                       : key == "alias"       ? &doc.alias
                                                              : nullptr;
    std::vector<std::string>* list = key == "credentials"        ? &doc.credentials
                                     : key == "mcp_dependencies" ? &doc.mcp_dependencies
                                     : key == "tests"            ? &doc.tests
                                                                 : nullptr;
    const bool known = text || list || key == "runtime" || key == "outputs";
    if (!known) {
      if (auto c = colon(); !c) return c;
      auto found = value();
      if (!found) return std::unexpected(found.error());
      // Unknown keys skip first_time, so a repeated one is no error and the last value stays:
      // `{"x":1,"x":2}` keeps 2.
      doc.extra_fields[key] = infra::Json(*found);
      return {};
    }
    // Also takes the colon, so each reader called below starts at the value.
    if (auto first = first_time(seen_, key); !first) return first;
    if (text) return optional_text(*text);
    if (list) return text_list(*list);
    if (key == "runtime") return runtime(doc.runtime);
    return outputs(doc.outputs);
  }

  infra::JsonTextCursor in_;
  std::set<std::string> seen_;
};

// The members of an object in ascending key order.
std::vector<std::pair<std::string, const OrderedJson*>> by_key(const OrderedJson& object) {
  std::vector<std::pair<std::string, const OrderedJson*>> members;
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), &it.value());
  std::ranges::sort(members, {}, &std::pair<std::string, const OrderedJson*>::first);
  return members;
}

Result value_optional_text(const OrderedJson& value, std::optional<std::string>& out) {
  if (!is_text_or_null(value)) return std::unexpected(infra::invalid_type_text(value, "a string"));
  out = optional_text_of(value);
  return {};
}

Result value_text_list(const OrderedJson& value, std::vector<std::string>& out) {
  // As in the text reader, null is refused here and does not count as an empty list.
  if (!value.is_array()) return std::unexpected(infra::invalid_type_text(value, "a sequence"));
  out.clear();
  for (const auto& item : value) {
    if (!item.is_string()) return std::unexpected(infra::invalid_type_text(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return {};
}

// Uses the same index order as TextReader::runtime_field; the `keys` table in value_runtime has to
// follow it.
Result value_runtime_field(std::size_t index, const OrderedJson& value, SkillRuntimeManifest& out) {
  switch (index) {
    case 0: return value_optional_text(value, out.python_version);
    case 1: return value_text_list(value, out.dependencies);
    default:
      if (!value.is_boolean()) return std::unexpected(infra::invalid_type_text(value, "a boolean"));
      out.isolated_env = value.get<bool>();
      return {};
  }
}

Result value_runtime(const OrderedJson& value, SkillRuntimeManifest& out) {
  out = {};
  if (value.is_array()) {
    // The length is known in advance here, so it is checked before the items. For `[1, [], true,
    // 0]` this reports the length, where the text reader stops at the wrongly typed first item.
    if (value.size() > 3) return std::unexpected(infra::too_many_elements_text(value.size()));
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = value_runtime_field(i, value[i], out); !read) return read;
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(infra::invalid_type_text(value, kRuntime));
  static constexpr std::string_view keys[] = {"python_version", "dependencies", "isolated_env"};
  // Key order puts dependencies before isolated_env and python_version, so with several bad
  // members the error is about the first of them in that order.
  for (const auto& [key, member] : by_key(value)) {
    auto known = std::ranges::find(keys, key);
    if (known == std::end(keys)) continue;
    if (auto read = value_runtime_field(static_cast<std::size_t>(known - std::begin(keys)), *member, out); !read) {
      return read;
    }
  }
  return {};
}

std::expected<SkillManifestOutput, std::string> value_output(const OrderedJson& value) {
  if (value.is_string()) return SkillManifestOutput(value.get<std::string>());
  SkillManifestOutputDescriptor descriptor;
  std::optional<std::string>* fields[] = {&descriptor.name, &descriptor.format, &descriptor.description};
  // Stores the item and returns true, or leaves the field as it was and returns false for anything
  // but text or null.
  auto take = [](const OrderedJson& item, std::optional<std::string>& field) {
    if (!is_text_or_null(item)) return false;
    field = optional_text_of(item);
    return true;
  };
  // The size limit also keeps `fields[i]` within its three entries in the loop below.
  bool fits = value.is_object() || (value.is_array() && value.size() <= 3);
  if (fits && value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) fits = fits && take(value[i], *fields[i]);
  } else if (fits) {
    static constexpr std::string_view keys[] = {"name", "format", "description"};
    // Looks up just the three known keys, so other members of a descriptor are ignored here too.
    for (std::size_t i = 0; i < 3; ++i) {
      auto found = value.find(std::string(keys[i]));
      if (found != value.end()) fits = fits && take(*found, *fields[i]);
    }
  }
  if (!fits) return std::unexpected(std::string(kUntagged));
  return SkillManifestOutput(std::move(descriptor));
}

Result value_member(SkillManifestDocument& doc, const std::string& key, const OrderedJson& value) {
  if (key == "name") return value_optional_text(value, doc.name);
  if (key == "version") return value_optional_text(value, doc.version);
  if (key == "description") return value_optional_text(value, doc.description);
  if (key == "author") return value_optional_text(value, doc.author);
  if (key == "alias") return value_optional_text(value, doc.alias);
  if (key == "credentials") return value_text_list(value, doc.credentials);
  if (key == "mcp_dependencies") return value_text_list(value, doc.mcp_dependencies);
  if (key == "tests") return value_text_list(value, doc.tests);
  if (key == "runtime") return value_runtime(value, doc.runtime);
  if (key == "outputs") {
    if (!value.is_array()) return std::unexpected(infra::invalid_type_text(value, "a sequence"));
    // Appends without clearing, which relies on read_from_json_value handing in a fresh document.
    for (const auto& item : value) {
      auto output = value_output(item);
      if (!output) return std::unexpected(output.error());
      doc.outputs.push_back(std::move(*output));
    }
    return {};
  }
  // Reached for keys that matched nothing above, so extra_fields does not receive the name of a
  // real field from here.
  doc.extra_fields[key] = infra::Json(value);
  return {};
}

OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// The output trimmed, none when nothing is left of it.
std::optional<SkillManifestOutput> trimmed_output(const SkillManifestOutput& output) {
  auto trim = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    std::string_view trimmed = infra::trim_whitespace(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  };
  if (const auto* plain = std::get_if<std::string>(&output)) {
    auto text = trim(*plain);
    if (!text) return std::nullopt;
    return SkillManifestOutput(std::move(*text));
  }
  // Blank members become absent one by one: name " " with format "md" leaves a descriptor that has
  // a format alone.
  const auto& descriptor = std::get<SkillManifestOutputDescriptor>(output);
  SkillManifestOutputDescriptor out{trim(descriptor.name), trim(descriptor.format), trim(descriptor.description)};
  if (!out.name && !out.format && !out.description) return std::nullopt;
  return SkillManifestOutput(std::move(out));
}

}  // namespace

std::expected<SkillManifestDocument, std::string> SkillManifestDocument::read_from_json_text(std::string_view text) {
  return TextReader(text).document();
}

std::expected<SkillManifestDocument, std::string> SkillManifestDocument::read_from_json_value(
    const OrderedJson& value) {
  // After this check the members are applied in key order, so if both `author` and `name` have a
  // wrong type, the error is about `author`.
  if (!value.is_object()) return std::unexpected(infra::invalid_type_text(value, kDocument));
  SkillManifestDocument doc;
  for (const auto& [key, member] : by_key(value)) {
    if (auto read = value_member(doc, key, *member); !read) return std::unexpected(read.error());
  }
  return doc;
}

OrderedJson manifest_output_json(const SkillManifestOutput& output) {
  if (const auto* plain = std::get_if<std::string>(&output)) return OrderedJson(*plain);
  const auto& descriptor = std::get<SkillManifestOutputDescriptor>(output);
  // All three keys are written, in a fixed order, even when absent. normalize_manifest_outputs
  // depends on this: equal descriptors must give equal text.
  OrderedJson out = OrderedJson::object();
  out["name"] = text_or_null(descriptor.name);
  out["format"] = text_or_null(descriptor.format);
  out["description"] = text_or_null(descriptor.description);
  return out;
}

std::string SkillManifestDocument::write_pretty_json() const {
  OrderedJson out = OrderedJson::object();
  out["name"] = text_or_null(name);
  out["version"] = text_or_null(version);
  out["description"] = text_or_null(description);
  out["author"] = text_or_null(author);
  out["alias"] = text_or_null(alias);
  // The other known keys are written even when they hold null or an empty list; the runtime block
  // is the one that can be missing.
  if (!runtime.empty()) {
    OrderedJson block = OrderedJson::object();
    block["python_version"] = text_or_null(runtime.python_version);
    block["dependencies"] = OrderedJson(runtime.dependencies);
    block["isolated_env"] = runtime.isolated_env;
    out["runtime"] = std::move(block);
  }
  out["credentials"] = OrderedJson(credentials);
  out["mcp_dependencies"] = OrderedJson(mcp_dependencies);
  out["tests"] = OrderedJson(tests);
  OrderedJson written_outputs = OrderedJson::array();
  for (const auto& output : outputs) written_outputs.push_back(manifest_output_json(output));
  out["outputs"] = std::move(written_outputs);
  // Comes last, so the fixed keys lead the output. Both readers keep known keys out of
  // extra_fields; one put there by hand would replace the value written above.
  for (const auto& [key, value] : extra_fields) out[key] = OrderedJson(value);
  return infra::json_dump(out, 2);
}

std::vector<SkillManifestOutput> normalize_manifest_outputs(const std::vector<SkillManifestOutput>& outputs) {
  std::vector<std::pair<std::string, SkillManifestOutput>> keyed;
  for (const auto& output : outputs) {
    auto trimmed = trimmed_output(output);
    if (!trimmed) continue;
    // The key is built from the trimmed output, so " a " and "a" compare as equal.
    std::string key = infra::json_dump(manifest_output_json(*trimmed));
    keyed.emplace_back(std::move(key), std::move(*trimmed));
  }
  // Sorting brings equal keys next to each other, which the loop below needs to find duplicates.
  // Outputs " b ", "a", "b" get sorted as "a", "b", "b" and leave "a", "b".
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, SkillManifestOutput>::first);
  std::vector<SkillManifestOutput> normalized;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i].first == keyed[i - 1].first) continue;
    // Moves the output but not its key, because the next round still compares against that key.
    normalized.push_back(std::move(keyed[i].second));
  }
  return normalized;
}

std::expected<SkillManifestDocument, std::string> read_skill_manifest_file(const std::filesystem::path& path) {
  auto bytes = infra::read_file_bytes(path);
  // The error is taken as an errno value and turned into the system's message. This text and the
  // UTF-8 one carry no path; parse errors do.
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  if (!infra::is_valid_utf8(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  auto read = SkillManifestDocument::read_from_json_text(*bytes);
  if (!read)
    return std::unexpected(
        fmt::format("SKILL_MANIFEST_INVALID: invalid JSON in {}: {}", infra::path_text(path), read.error()));
  return read;
}

}  // namespace ostrel::skills
