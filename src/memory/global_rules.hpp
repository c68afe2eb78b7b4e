#pragma once
// The user-wide rules file `OSTREL.md` in the user-data root: created from a
// template of the interface language, read for the sidebar, saved from it
// after the HTML comments are checked, and condensed into the summary the
// system prompt quotes. The same reading serves a mounted folder's own
// `OSTREL.md`. Comments never reach the summary, so an untouched template
// has none. Writes go through the atomic writer: a crash leaves the old or
// the new rules. Nothing is cached; no lock guards the file (the model edits
// it through the files tool too, and the last writer wins).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"

namespace ostrel::memory {

inline constexpr std::string_view global_rules_file_name = "OSTREL.md";

struct GlobalRulesDocument {
  bool exists = false;
  std::string path;
  std::string content;
  std::string default_template;
  std::optional<std::string> summary;
  std::optional<std::string> updated_at;  // RFC 3339, UTC

  static constexpr infra::RecordForm form{.name = "GlobalRulesDocument"};
  static void describe(auto& f, auto& r) {
    f.required("exists", r.exists);
    f.required("path", r.path);
    f.required("content", r.content);
    f.required("default_template", r.default_template);
    f.optional("summary", r.summary);
    f.optional("updated_at", r.updated_at);
  }
};

// "en" the English template, "ja" the Japanese one, anything else (and no
// language) the Chinese one; the language is matched after trimming and
// ASCII lower-casing. Ends with one line feed.
std::string default_global_rules_template_content_for(std::optional<std::string_view> language);

// The rules condensed: comments removed (an unclosed "<!--" keeps the rest
// as it is), lines trimmed, blank lines and headings with nothing under them
// dropped; none when nothing but headings is left.
std::optional<std::string> summarize_rules_text(std::string_view text);

// `root`/OSTREL.md as a document; a missing file is no error. A file that
// cannot be read or is not UTF-8 fails with the reason.
std::expected<GlobalRulesDocument, std::string> read_global_rules_from_root(
    const std::filesystem::path& root, std::optional<std::string_view> language);
// The summary of `root`/OSTREL.md as the system prompt takes it: capped by
// cap_prompt_rules. The global one reads the user-data root.
std::expected<std::optional<std::string>, std::string> read_rules_summary_from_root(const std::filesystem::path& root);
std::expected<std::optional<std::string>, std::string> read_global_rules_summary();

// Rules reach every later session's system prompt, so a rules file cannot make
// every request large: past this many bytes the rest is left out.
inline constexpr std::size_t prompt_rules_max_bytes = 64 * 1024;

// The rules cut after the last whole line within prompt_rules_max_bytes (at a
// character boundary when the first line alone is longer), followed by a
// note of how many bytes were left out; shorter rules unchanged.
std::string cap_prompt_rules(std::string rules);

// Writes the trimmed content plus a line feed, or the language's template
// when the content is blank, then reads the file back. Content with a
// "<!--" that no "-->" closes is refused and the file is left alone.
std::expected<GlobalRulesDocument, std::string> save_global_rules_with_language(
    std::string_view content, std::optional<std::string_view> language);

// Creates the file from the language's template when it is missing (an
// existing file is never changed), then reads it.
std::expected<GlobalRulesDocument, std::string> ensure_global_rules_with_language(
    std::optional<std::string_view> language);

// Start-up's part: creates a missing file only when the preferences name the
// interface's language; otherwise the first ask that carries the language
// (the sidebar) creates it, so a fresh home never starts in a language the
// user does not read.
std::expected<void, std::string> ensure_global_rules_at_startup();

}  // namespace ostrel::memory
