/*
 * Rewrites the arguments of a "create" skill call so that it becomes a fork of an official skill.
 * The source skill comes from a single official mention in the user's text or, failing that, from
 * the call's own "from_official". A missing change scope is derived from the same text by cutting
 * away the mention and stock phrases and splitting what is left into short segments. The arguments
 * stay untouched unless all checks on the source pass.
 */
#include "chat/skills/official_skill_fork.hpp"

#include <array>
#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Characters between the colon and the first name character are skipped, and a name must pass the
// validity check to count. The search resumes one character after the last hit, and repeated names
// are dropped with their first position kept.
std::vector<std::string> mentioned_skill_names(std::string_view text) {
  constexpr std::string_view mention = "@skill:";
  std::vector<std::string> names;
  for (auto at = text.find(mention); at != std::string_view::npos; at = text.find(mention, at + 1)) {
    std::size_t start = at + mention.size();
    while (start < text.size() && !skills::is_skill_name_char(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && skills::is_skill_name_char(text[end])) ++end;
    std::string name(text.substr(start, end - start));
    if (skills::is_valid_skill_name(name) && std::ranges::find(names, name) == names.end()) names.push_back(name);
  }
  return names;
}

// Builds the result in a second string and continues after each match, so inserted text is not
// searched again. That lets the caller replace "\n" with "\n" without looping forever; an empty
// phrase would match without advancing and is turned away first.
void replace_all(std::string& text, std::string_view phrase, std::string_view with) {
  if (phrase.empty()) return;
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(phrase); at != std::string::npos; at = text.find(phrase, from)) {
    out.append(text, from, at - from).append(with);
    from = at + phrase.size();
  }
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

bool array_has_non_blank_text(const Json& array) {
  return std::ranges::any_of(array, [](const Json& item) {
    return item.is_string() && !infra::trim_whitespace(item.get_ref<const std::string&>()).empty();
  });
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto rest = infra::trim_whitespace_start(text.substr(i));
    if (rest.empty()) break;
    // The trimmed view is a suffix of the text, so the difference in sizes is the offset of the
    // next word.
    i = text.size() - rest.size();
    std::size_t end = i;
    while (end < text.size() && !infra::is_unicode_whitespace(infra::utf8_code_point_at(text, end)))
      end += infra::utf8_char_length(text, end);
    if (!out.empty()) out += ' ';
    out += text.substr(i, end - i);
    i = end;
  }
  return out;
}

}  // namespace

std::optional<std::string> apply_explicit_official_skill_fork_context(const skills::SkillManager& skills,
                                                                      std::string_view user_text, Json& args) {
  auto text = infra::trim_whitespace(user_text);
  if (text.empty() || !args.is_object() || infra::nonempty_text_member(args, "action") != "create") return std::nullopt;
  auto from_official = infra::nonempty_text_member(args, "from_official");

  auto discovered = skills.discover_all_skills();
  std::vector<std::string> official;
  for (auto& name : mentioned_skill_names(text)) {
    auto found = discovered.find(name);
    if (found != discovered.end() && !found->second.is_user_skill() && !found->second.system_capability)
      official.push_back(name);
  }
  // One official mention overrides the call's own value. With none, or with two or more, the
  // mention is ambiguous and "from_official" decides.
  std::optional<std::string> chosen = official.size() == 1 ? std::optional(official.front()) : from_official;
  if (!chosen) return std::nullopt;
  // A name taken from "from_official" has not been checked yet, so it must pass the same test as a
  // mention: known, not a user skill, not a system capability.
  auto info = skills.get_skill_info(*chosen);
  if (!info || info->is_user_skill() || info->system_capability) return std::nullopt;
  // A create call that already uses the official skill's own name is not turned into a fork.
  if (infra::nonempty_text_member(args, "name") == chosen) return std::nullopt;

  if (from_official != chosen) args["from_official"] = *chosen;
  auto scope = args.find("change_scope");
  // A scope that is present but blank, such as [] or [" "], is replaced as if it were absent.
  if (!has_non_empty_change_scope_value(scope != args.end() ? std::optional(*scope) : std::nullopt))
    args["change_scope"] = infer_official_skill_change_scope(text, *chosen);
  return chosen;
}

std::vector<std::string> infer_official_skill_change_scope(std::string_view user_text, std::string_view skill_name) {
  // Order matters where one phrase contains another: "请帮我" goes before "帮我", or a stray "请" would
  // remain.
  static constexpr std::array<std::string_view, 20> filler{
      "请帮我",   "帮我",    "基于",     "参考",      "复用",     "创建一个新的技能",   "创建一个新技能",
      "创建新技能", "创建技能", "为我的场景", "help me",  "please",   "based on",          "using",
      "from",     "create a new skill", "create new skill", "create a skill", "customize", "fork"};
  static constexpr std::array<std::string_view, 14> separators{"\n", "\r", "!", ",", ".", ":", ";", "?",
                                                               "！", "，", "：", "；", "？", "。"};
  std::string text(user_text);
  replace_all(text, fmt::format("@skill:{}", skill_name), " ");
  for (auto phrase : filler) replace_all(text, phrase, " ");
  for (auto separator : separators) replace_all(text, separator, "\n");

  std::vector<std::string> scope;
  std::string lower_name = infra::ascii_lowercase(skill_name);
  std::size_t start = 0;
  // For skill "demo", "@skill:demo please add charts, use blue" yields "add charts" and "use
  // blue". The <= admits the empty segment after a final newline, and the last segment sets start
  // past the end, which stops the loop.
  while (start <= text.size() && scope.size() < 3) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string segment = collapse_whitespace(std::string_view(text).substr(start, end - start));
    start = end + 1;
    std::string lower = infra::ascii_lowercase(segment);
    // Segments that merely name the skill or say "skill" describe no change, and fewer than 6
    // characters is taken as too little to describe one.
    if (segment.empty() || lower == lower_name || lower == "new skill" || lower == "技能" || lower == "skill" ||
        infra::utf8_char_count(segment) < 6)
      continue;
    std::string entry = infra::truncate_chars(segment, 120);
    // Compared after the cut to 120 characters, so two long segments with the same beginning count
    // as one.
    if (std::ranges::find(scope, entry) == scope.end()) scope.push_back(std::move(entry));
  }
  if (scope.empty()) scope.push_back(fmt::format("customize official skill '{}' for the current request", skill_name));
  return scope;
}

bool has_non_empty_change_scope_value(const std::optional<Json>& value) {
  if (!value) return false;
  if (value->is_array()) return array_has_non_blank_text(*value);
  if (!value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (infra::trim_whitespace(text).empty()) return false;
  // Text may hold a serialised array: "[\"add charts\"]" counts, "[]" and "42" do not, and "make
  // it blue" counts because it does not parse.
  auto parsed = infra::json_parse_within(text).value;
  if (!parsed) return true;
  return parsed->is_array() && array_has_non_blank_text(*parsed);
}

}  // namespace ostrel::chat
