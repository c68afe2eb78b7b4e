/*
 * Derives from the wording of SKILL.md how each reference or asset it mentions is to be used:
 * required, conditional on certain terms, or one of several alternatives. The collector goes
 * through the text line by line, extracts the paths, joins a list item with the line that
 * introduced it where that line announces a requirement, and lets classify_resource_path test the
 * result against the phrase tables. Most tests are plain substring searches on text lowered in
 * ASCII only, so English table entries must be in lower case. If several lines mention one path,
 * the strongest requirement wins.
 */
#include "skills/skill_resource_use_policies.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

using Phrases = std::span<const std::string_view>;

constexpr auto global_requirement_cues = std::to_array<std::string_view>({
    "read this first", "first read", "must read", "must consult", "required", "always read", "always consult",
    "before using this skill", "before starting", "before continuing", "before running scripts",
    "before running any script", "before analysis", "before any work", "applies to every", "apply to every",
    "all tasks", "any task", "every task", "every run", "cross-cutting", "必须先", "务必", "不可选", "非可选",
    "不是可选", "并非可选", "开始前", "继续前", "所有任务", "任何任务", "任意任务", "全部任务", "每次"});
// These count in addition to the global cues, but only for assets: "must use" alone does not make
// a reference required.
constexpr auto asset_requirement_phrases = std::to_array<std::string_view>({"required template", "required scaffold", "must use",  "always use",
                                            "必须先使用",        "必须使用",          "务必使用", "必需模板"});
constexpr auto reference_cues = std::to_array<std::string_view>({"references/", "reference", "references", "resource",  "resources", "guide",
                                 "guides",      "doc",       "docs",       "document",  "documents", "资料",
                                 "参考",        "指南",      "文档",       "资源"});
constexpr auto asset_cues = std::to_array<std::string_view>({"assets/", "asset", "assets", "template", "scaffold", "start from",
                             "report",  "模板",  "素材",   "资产",     "脚手架"});
// Compared only with the start of a text, after leading whitespace; "if needed" in the middle of a
// sentence has no effect.
constexpr auto optional_prefixes = std::to_array<std::string_view>({"if needed", "unless ", "where appropriate", "as needed",
                                    "optional",  "可选",    "如需",              "需要时"});
constexpr auto optional_negations_before_chinese = std::to_array<std::string_view>({"不", "非", "不是", "并非", "并不是"});
// The space or tab after the English words keeps "format" and "stepwise" from matching.
constexpr auto step_prefixes = std::to_array<std::string_view>({"step ", "step\t", "步骤", "for "});
// The spaces around " before " restrict it to a separate word inside the text; a text that opens
// with "before " is tested separately in has_step_scoped_resource_cue.
constexpr auto step_phrases = std::to_array<std::string_view>({
    " before ",        "when ",          "when making",     "when naming",      "when collecting",
    "when drafting",   "when rendering", "when generating", "when outputting",  "before making",
    "before naming",   "before collecting", "before ranking", "before drafting", "before rendering",
    "before generating", "before outputting", "before explaining", "before claiming", "for stable demo",
    "for demo",        "for html",       "for final report"});
constexpr auto chinese_step_verbs = std::to_array<std::string_view>({"提出", "命名", "收集", "检索", "排序", "草拟", "撰写",
                                     "渲染", "生成", "输出", "解释", "判断", "分析"});
constexpr auto procedure_words = std::to_array<std::string_view>({"playbook", "workflow", "contract", "checklist"});
constexpr auto asset_output_words = std::to_array<std::string_view>({"when rendering", "when generating", "output scaffold", "output template",
                                     "用于",           "渲染",            "生成",            "输出"});
constexpr auto routing_arrows = std::to_array<std::string_view>({"->", "→", "=>"});
// Words too common to tell one resource from another. Only words scanned from the source text are
// filtered by this list; the terms made from the file name are not.
constexpr auto activation_stop_words = std::to_array<std::string_view>({
    "or",    "md",    "use",    "for",    "the",    "and",     "read",     "when",      "with",       "from",
    "this",  "that",  "step",   "html",   "using",  "after",   "steps",    "asset",     "before",     "claims",
    "making", "assets", "consult", "drafting", "rendering", "reference", "generating", "references"});
// The word scan for activation terms sees ASCII letters and digits only, so Chinese terms are
// found by searching for these entries.
constexpr auto chinese_activation_terms = std::to_array<std::string_view>({"专利", "文献", "论文", "申请人", "供应链", "供应商",
                                           "配置", "证据", "检索", "报告",   "演示",   "示例",
                                           "模板", "渲染", "输出", "质量屋", "矩阵"});
constexpr std::string_view reference_marker = "references/";
constexpr std::string_view asset_marker = "assets/";

bool contains_phrase(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

bool contains_any_phrase(std::string_view text, Phrases phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view p) { return contains_phrase(text, p); });
}

bool starts_with_any_phrase(std::string_view text, Phrases phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view p) { return text.starts_with(p); });
}

bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "optionally" and "optional_args" do not count, but "non-optional" does, because a hyphen is not
// a word character; has_optional_resource_cue therefore tests for that form itself.
bool has_whole_word_optional(std::string_view lower) {
  constexpr std::string_view word = "optional";
  for (auto at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    bool before = at > 0 && is_ascii_word_char(lower[at - 1]);
    bool after = at + word.size() < lower.size() && is_ascii_word_char(lower[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// Each occurrence is judged by the text right before it, ignoring whitespace in between: "不可选" is
// negated, yet a later plain "可选" in the same text still makes the result true.
bool has_unnegated_chinese_optional(std::string_view text) {
  constexpr std::string_view word = "可选";
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    std::string_view before = infra::trim_whitespace_end(text.substr(0, at));
    if (!std::ranges::any_of(optional_negations_before_chinese, [&](std::string_view n) { return before.ends_with(n); }))
      return true;
  }
  return false;
}

bool is_plain_path_component(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// The loop also runs with start equal to the size, so that the empty component after a trailing
// slash is seen. For "references/" the second round starts at 11, the size, finds an empty part
// and returns false; a bare folder mention thus yields no path.
bool all_components_plain(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    auto end = std::min(path.find('/', start), path.size());
    if (!is_plain_path_component(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool is_path_run_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

// A dot may belong to a path run, so "see references/a.md." is cut as "references/a.md." and loses
// the sentence's full stop here.
std::string_view trim_path_punctuation(std::string_view run) {
  constexpr std::string_view punctuation = "\"')],.:;]`}";
  auto first = run.find_first_not_of(punctuation);
  if (first == std::string_view::npos) return {};
  auto last = run.find_last_not_of(punctuation);
  return run.substr(first, last - first + 1);
}

// The source a list item is judged by: with its context line when that line
// announces required references or assets (and does not call them optional).
std::string policy_source_text(std::string_view line, const std::optional<std::string>& context) {
  if (!context || !is_list_item_line(line)) return std::string(line);
  const std::string lower = infra::ascii_lowercase(*context);
  if (has_optional_resource_cue(lower)) return std::string(line);
  // After "Required references:" the item "- references/a.md" becomes "Required references:\n-
  // references/a.md" and is classified as required, though its own line says nothing of the kind.
  // In a joined text, tests on the start of the source look at the context line, not at the item.
  bool joins = (contains_any_phrase(lower, global_requirement_cues) && has_reference_resource_cue(lower)) ||
               (has_global_required_asset_cue(lower) && has_asset_resource_cue(lower));
  return joins ? *context + "\n" + std::string(line) : std::string(line);
}

// The first matching case wins: for references alternative, then required, then conditional; for
// assets required, then conditional. `line` serves only to recognise routing entries, while the
// other tests use `source`, which may include the context line.
std::optional<SkillResourceUsePolicySnapshot> classify_resource_path(std::string_view line, std::string_view path,
                                                                     const std::string& source) {
  const std::string lower_source = infra::ascii_lowercase(source);
  // The requirement cues are searched in the text without paths, so a file called
  // "references/required.md" is not required because of its name. The conditional tests use the
  // full source, where a name such as "review-checklist.md" does count.
  const std::string lower_prose = infra::ascii_lowercase(prose_without_resource_paths(source));
  auto policy = [&](std::string requirement) {
    SkillResourceUsePolicySnapshot made;
    made.requirement = std::move(requirement);
    made.enforce_before = pre_step_enforce_before();
    return made;
  };
  // Conditional on the terms that activate it; none when there are none.
  auto conditional_policy = [&]() -> std::optional<SkillResourceUsePolicySnapshot> {
    auto terms = activation_terms_for_conditional_reference(source, path);
    if (terms.empty()) return std::nullopt;
    auto made = policy("conditional");
    made.activation_terms = std::move(terms);
    return made;
  };
  const std::string_view trimmed_line = infra::trim_whitespace_start(line);
  if (path.starts_with(reference_marker)) {
    // Matches entries like "- charts -> references/charts.md". The arrow must stand before the
    // first reference path of the line, and the test comes before the requirement cues, so those
    // do not change a routing entry.
    if (trimmed_line.starts_with('-') &&
        contains_any_phrase(trimmed_line.substr(0, trimmed_line.find(reference_marker)), routing_arrows)) {
      auto made = policy("alternative");
      made.group = "skill_md_reference_routing";
      return made;
    }
    if (!has_optional_resource_cue(lower_prose) && contains_any_phrase(lower_prose, global_requirement_cues) &&
        has_reference_resource_cue(lower_source))
      return policy("required");
    // Without a global cue, a reference still becomes conditional if the text speaks of a
    // procedure, opens with "when " or ties the file to a step.
    if (!has_optional_resource_cue(lower_source) &&
        (contains_any_phrase(lower_source, procedure_words) ||
         infra::trim_whitespace_start(lower_source).starts_with("when ") || has_step_scoped_resource_cue(lower_source)))
      return conditional_policy();
    return std::nullopt;
  }
  if (!has_optional_resource_cue(lower_prose) && has_global_required_asset_cue(lower_prose) &&
      has_asset_resource_cue(lower_source))
    return policy("required");
  if (!has_optional_resource_cue(lower_source) &&
      (has_step_scoped_resource_cue(lower_source) || contains_any_phrase(lower_source, asset_output_words)))
    return conditional_policy();
  return std::nullopt;
}

// Decides which mention of a path is kept; a higher number replaces a lower one.
unsigned requirement_rank(std::string_view requirement) {
  if (requirement == "required") return 3;
  if (requirement == "conditional") return 2;
  if (requirement == "alternative") return 1;
  return 0;
}

}  // namespace

// Lowers the text itself, so callers may pass any case. One "not optional" or "non-optional"
// cancels the English word for the whole text, unlike the Chinese test, which judges each
// occurrence.
bool has_optional_resource_cue(std::string_view text) {
  const std::string lower = infra::ascii_lowercase(text);
  if (starts_with_any_phrase(infra::trim_whitespace_start(lower), optional_prefixes)) return true;
  if (has_whole_word_optional(lower) && !contains_phrase(lower, "not optional") && !contains_phrase(lower, "non-optional"))
    return true;
  return has_unnegated_chinese_optional(lower);
}

bool has_reference_resource_cue(std::string_view text) {
  return contains_any_phrase(infra::ascii_lowercase(text), reference_cues);
}

bool has_asset_resource_cue(std::string_view text) { return contains_any_phrase(infra::ascii_lowercase(text), asset_cues); }

bool has_global_required_asset_cue(std::string_view text) {
  const std::string lower = infra::ascii_lowercase(text);
  return contains_any_phrase(lower, global_requirement_cues) || contains_any_phrase(lower, asset_requirement_phrases);
}

bool has_step_scoped_resource_cue(std::string_view text) {
  const std::string lower = infra::ascii_lowercase(text);
  if (starts_with_any_phrase(infra::trim_whitespace_start(lower), step_prefixes)) return true;
  if (lower.starts_with("before ")) return true;
  if (contains_any_phrase(lower, step_phrases)) return true;
  // "前" is too common to count alone, so one of the step verbs must occur as well; their order is
  // not checked.
  if (contains_phrase(lower, "前") && contains_any_phrase(lower, chinese_step_verbs)) return true;
  if (contains_phrase(lower, "当") && contains_phrase(lower, "时")) return true;
  return contains_phrase(lower, "用于") || contains_phrase(lower, "用来");
}

bool is_list_item_line(std::string_view line) {
  std::string_view text = infra::trim_whitespace_start(line);
  if (text.size() < 2) return false;
  if (text.starts_with("- ") || text.starts_with("* ")) return true;
  // Accepts "12. text" but not "v1. text". The test for position 0 is needed because all_of is
  // true for an empty range, which would let ". text" pass as a numbered item.
  auto dot = text.find(". ");
  if (dot == std::string_view::npos || dot == 0) return false;
  return std::ranges::all_of(text.substr(0, dot), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns each path once, in order of first appearance. A path starts at its marker whatever comes
// before it, so "docs/references/a.md" gives "references/a.md".
std::vector<std::string> extract_resource_paths_from_line(std::string_view line) {
  std::vector<std::string> paths;
  std::size_t from = 0;
  while (true) {
    auto reference = line.find(reference_marker, from);
    auto asset = line.find(asset_marker, from);
    auto marker = std::min(reference, asset);
    if (marker == std::string_view::npos) break;
    auto end = marker;
    while (end < line.size() && is_path_run_char(line[end])) ++end;
    std::string_view path = trim_path_punctuation(line.substr(marker, end - marker));
    // Tested again after trimming, which may have shortened the run. Any ".." is refused, even
    // inside a file name, so the path cannot climb out of the skill folder by its text.
    bool keep = (path.starts_with(reference_marker) || path.starts_with(asset_marker)) &&
                !contains_phrase(path, "\\") && !contains_phrase(path, std::string_view("\0", 1)) &&
                !contains_phrase(path, "..") && !path.starts_with('/') && all_components_plain(path);
    if (keep && std::ranges::find(paths, path) == paths.end()) paths.emplace_back(path);
    // Continues right after the marker, not after the whole path, so "references/assets/logo.png"
    // also yields "assets/logo.png". The collector later drops whichever of them is not an
    // existing file.
    from = marker + (marker == reference ? reference_marker.size() : asset_marker.size());
  }
  return paths;
}

std::string prose_without_resource_paths(std::string_view text) {
  std::string prose(text);
  for (const auto& path : extract_resource_paths_from_line(text)) {
    // A space takes the path's place so that the words on either side do not run together into a
    // new phrase.
    for (auto at = prose.find(path); at != std::string::npos; at = prose.find(path, at + 1)) prose.replace(at, path.size(), " ");
  }
  return prose;
}

// Keeps the list free of duplicates and of terms under two bytes. A candidate made up only of
// quotes and brackets becomes empty and is dropped by the same length test.
void push_activation_term(std::vector<std::string>& terms, std::string_view candidate) {
  constexpr std::string_view brackets = "\"'()[]`";
  std::string_view text = infra::trim_whitespace(candidate);
  auto first = text.find_first_not_of(brackets);
  text = first == std::string_view::npos ? std::string_view{} : text.substr(first, text.find_last_not_of(brackets) - first + 1);
  std::string term = infra::ascii_lowercase(text);
  if (term.size() < 2 || term == "reference" || term == "references") return;
  if (std::ranges::find(terms, term) != terms.end()) return;
  terms.push_back(std::move(term));
}

// Terms come in a fixed order: file stem, stem with spaces, words of the source, Chinese terms.
// "When calling: references/api-guide.md" gives "api-guide", "api guide", "calling", "api" and
// "guide"; "when", "references" and "md" are stop words.
std::vector<std::string> activation_terms_for_conditional_reference(std::string_view source_text,
                                                                     std::string_view path) {
  std::vector<std::string> terms;
  const std::string stem = fs::path(path).stem().string();
  const std::string usable_stem = infra::is_valid_utf8(stem) ? stem : std::string();
  push_activation_term(terms, usable_stem);
  std::string spaced = usable_stem;
  std::ranges::replace(spaced, '-', ' ');
  std::ranges::replace(spaced, '_', ' ');
  // Without a hyphen or underscore in the stem this equals the first term and is discarded as a
  // duplicate.
  push_activation_term(terms, spaced);

  auto is_word_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  for (std::size_t at = 0; at < source_text.size();) {
    if (!is_word_char(source_text[at])) {
      ++at;
      continue;
    }
    auto end = at;
    while (end < source_text.size() && is_word_char(source_text[end])) ++end;
    std::string_view word = source_text.substr(at, end - at);
    at = end;
    const std::string lower = infra::ascii_lowercase(word);
    bool has_letter = std::ranges::any_of(word, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
    // Single characters, very long runs and plain numbers are skipped; "v2" stays because it
    // contains a letter.
    if (word.size() < 2 || word.size() > 32 || !has_letter) continue;
    if (std::ranges::find(activation_stop_words, lower) != activation_stop_words.end()) continue;
    push_activation_term(terms, word);
  }
  for (std::string_view term : chinese_activation_terms)
    if (contains_phrase(source_text, term)) push_activation_term(terms, term);
  return terms;
}

std::vector<std::string> pre_step_enforce_before() { return {"pre_step"}; }

// A missing manifest, an unreadable SKILL.md or invalid UTF-8 gives an empty map, which callers
// cannot tell from a skill without policies. Keys are the paths as written in SKILL.md.
std::map<std::string, SkillResourceUsePolicySnapshot> collect_skill_resource_use_policies(const fs::path& skill_dir) {
  std::map<std::string, SkillResourceUsePolicySnapshot> policies;
  auto manifest = SkillContentStore::read_manifest(skill_dir);
  if (!manifest) return policies;
  auto text = SkillContentStore::read_file(skill_dir, *manifest, "SKILL.md");
  if (!text || !infra::is_valid_utf8(*text)) return policies;

  // The last plain text line without a path. Blank lines and table rows clear it, while list items
  // and lines with paths leave it in place, so every item of a list can share one introduction. A
  // blank line between introduction and list breaks the link.
  std::optional<std::string> context;
  std::uint64_t line_number = 0;
  for (std::string_view line : infra::split_lines_without_cr(*text)) {
    ++line_number;
    const auto paths = extract_resource_paths_from_line(line);
    if (paths.empty()) {
      std::string_view trimmed = infra::trim_whitespace(line);
      if (trimmed.empty() || trimmed.starts_with('|')) {
        context.reset();
      } else if (!is_list_item_line(line)) {
        context = std::string(trimmed);
      }
      continue;
    }
    const std::string source = policy_source_text(line, context);
    const std::string_view trimmed_line = infra::trim_whitespace_start(line);
    if (trimmed_line.starts_with('|')) continue;
    // An opening such as "If needed" rules out the whole line, for all its paths, before anything
    // is classified.
    if (starts_with_any_phrase(infra::ascii_lowercase(trimmed_line), optional_prefixes)) continue;
    for (const auto& path : paths) {
      // Paths that are only examples in the text, or partial hits of the extraction, end here.
      if (!infra::is_existing_file(skill_dir / path)) continue;
      auto policy = classify_resource_path(line, path, source);
      if (!policy) continue;
      policy->source_line = line_number;
      auto [entry, inserted] = policies.try_emplace(path, *policy);
      if (!inserted && requirement_rank(policy->requirement) > requirement_rank(entry->second.requirement))
        entry->second = std::move(*policy);
    }
  }
  return policies;
}

}  // namespace ostrel::skills
