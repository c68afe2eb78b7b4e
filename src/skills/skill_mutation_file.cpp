/*
 * Works out the new text of a file for one edit, purely in memory. The entry point checks that the
 * fields the operation needs are present, and only then hands over to a helper that dereferences
 * them. Each helper builds a new string from the current text or returns a coded refusal.
 */
#include "skills/skill_mutation_file.hpp"

#include <fmt/format.h>

#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

// The added content starts on its own line: "a" with "b" becomes "a\nb", and an empty file gets no
// leading line feed. No line feed is added after the content.
std::string appended(std::string_view current, const SkillEdit& edit) {
  std::string text(current);
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  return text + *edit.content;
}

std::expected<std::string, std::string> replaced(std::string_view current, const SkillEdit& edit,
                                                 std::string_view path) {
  const std::string& old_string = *edit.old_string;
  std::size_t count = 0;
  std::size_t first = std::string_view::npos;
  if (old_string.empty()) {
    // The empty text matches at every character boundary.
    count = infra::utf8_char_count(current) + 1;
    // So an empty old_string succeeds only on an empty file, where the count is 1 and the new text
    // becomes the whole content. On any other file the count is at least 2 and the edit is refused
    // as ambiguous.
    first = 0;
  } else {
    // The search resumes behind each match, so overlapping matches are not counted: "aa" is found
    // twice in "aaaa".
    for (std::size_t at = current.find(old_string); at != std::string_view::npos;
         at = current.find(old_string, at + old_string.size())) {
      if (count++ == 0) first = at;
    }
  }
  if (count == 0) return std::unexpected(fmt::format("SKILL_EDIT_NO_MATCH: old_string not found in '{}'", path));
  if (count > 1) {
    return std::unexpected(
        fmt::format("SKILL_EDIT_AMBIGUOUS: old_string matches {} times in '{}'; make it unique", count, path));
  }
  std::string text(current.substr(0, first));
  text += edit.new_string.value_or("");
  text += current.substr(first + old_string.size());
  return text;
}

struct Heading {
  int level = 0;
  std::string_view title;
};

// Leading white space is dropped first, so an indented heading counts too. The title is a view
// into the line and must not outlive the text.
std::optional<Heading> heading_of(std::string_view line) {
  const std::string_view text = infra::trim_whitespace_start(line);
  const auto level = markdown_heading_level(text);
  if (!level) return std::nullopt;
  return Heading{*level, infra::trim_whitespace(text.substr(text.find_first_not_of('#')))};
}

std::expected<std::string, std::string> appended_to_section(std::string_view current, const SkillEdit& edit,
                                                            std::string_view path) {
  std::string_view wanted = *edit.section;
  // The section may be given as "Setup" or "## Setup"; the number of "#" is ignored, and the first
  // heading with that exact title wins. The min keeps a section of only "#" from removing more
  // than its size.
  wanted.remove_prefix(std::min(wanted.find_first_not_of('#'), wanted.size()));
  wanted = infra::trim_whitespace(wanted);

  const std::vector<std::string_view> lines = infra::split_lines_without_cr(current);
  std::optional<std::size_t> target;
  int target_level = 0;
  for (std::size_t i = 0; i < lines.size() && !target; ++i) {
    if (auto heading = heading_of(lines[i]); heading && heading->title == wanted) {
      target = i;
      target_level = heading->level;
    }
  }
  if (!target) {
    return std::unexpected(
        fmt::format("SKILL_EDIT_SECTION_NOT_FOUND: section '{}' not found in '{}'", *edit.section, path));
  }
  // The section runs to the next heading of the same or a higher rank. For a "##" target, "###"
  // parts stay inside, and the next "##" or "#" ends it.
  std::size_t end = *target + 1;
  while (end < lines.size()) {
    if (auto heading = heading_of(lines[end]); heading && heading->level <= target_level) break;
    ++end;
  }
  // Blank lines at the section's end are dropped, then one is put back before the content. Adding
  // "y" to section A of "## A\nx\n\n## B\n" has end 3 and kept 2, and gives "## A\nx\n\ny\n\n##
  // B\n".
  std::size_t kept = end;
  while (kept > 0 && infra::is_all_whitespace(lines[kept - 1])) --kept;

  std::string text;
  for (std::size_t i = 0; i < kept; ++i) {
    text += lines[i];
    text += '\n';
  }
  text += '\n';
  text += *edit.content;
  if (end < lines.size()) {
    text += "\n\n";
    for (std::size_t i = end; i < lines.size(); ++i) {
      if (i > end) text += '\n';
      text += lines[i];
    }
  }
  if (current.ends_with('\n') && !text.ends_with('\n')) text += '\n';
  return text;
}

}  // namespace

std::expected<std::string, std::string> apply_skill_edit(std::string_view current, const SkillEdit& edit,
                                                         std::string_view path) {
  switch (edit.op) {
    case SkillEditOp::append:
      if (!edit.content) return std::unexpected(fmt::format("SKILL_EDIT_INVALID: append on '{}' requires content", path));
      return appended(current, edit);
    case SkillEditOp::replace:
      if (!edit.old_string) {
        return std::unexpected(fmt::format("SKILL_EDIT_INVALID: replace on '{}' requires old_string", path));
      }
      return replaced(current, edit, path);
    case SkillEditOp::append_to_section:
      if (!edit.section) {
        return std::unexpected(fmt::format("SKILL_EDIT_INVALID: append_to_section on '{}' requires section", path));
      }
      if (!edit.content) {
        return std::unexpected(fmt::format("SKILL_EDIT_INVALID: append_to_section on '{}' requires content", path));
      }
      return appended_to_section(current, edit, path);
  }
  // Reached only by an op value outside the three named ones.
  return std::unexpected(fmt::format("SKILL_EDIT_INVALID: unknown edit on '{}'", path));
}

}  // namespace ostrel::skills
