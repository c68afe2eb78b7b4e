/*
 * Turns the text of one rules file into a document, a prompt summary or a saved file. Every
 * reading path ends in read_global_rules_from_root, which derives the summary afresh from the
 * bytes on disk. Saving and ensuring write first and then read back through that same function, so
 * what they return matches what a later read would find. Stripping comments and looking for an
 * unclosed one use the same scan, so text that passes the check on saving loses all its comments
 * in the summary.
 */
#include "memory/global_rules.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/local_file_io.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;

// The search for the closing marker starts after the whole opening one, so the dashes of "<!--"
// are never counted as part of "-->". Both scans below rely on this.
constexpr std::string_view comment_open = "<!--";
constexpr std::string_view comment_close = "-->";

// In each of the three templates everything except the headings sits inside a comment.
// summarize_rules_text depends on that to give no summary for an untouched template, so guidance
// added outside a comment would reach the system prompt.
constexpr std::string_view english_template =
    "# Ostrel Global Preferences\n"
    "\n"
    "<!--\n"
    "Leave this empty if you have no long-term preferences.\n"
    "Only write habits you want Ostrel to follow by default across tasks.\n"
    "Do not put task-specific or project-specific rules here.\n"
    "-->\n"
    "\n"
    "## Response style\n"
    "<!-- Example: Lead with the conclusion, then the evidence. -->\n"
    "\n"
    "## Risk notes\n"
    "<!-- Example: For uncertain topics, call out risks and open questions. -->\n"
    "\n"
    "## Output format\n"
    "<!-- Example: When saving files, prefer markdown / json / csv. -->\n"
    "\n"
    "## Other\n"
    "<!-- Example: Avoid hardcoded fixes when possible. -->\n";

constexpr std::string_view chinese_template =
    "# Ostrel 全局偏好\n"
    "\n"
    "<!--\n"
    "没有长期偏好也可以留空。\n"
    "这里只写“希望每次都默认遵守”的习惯。\n"
    "当前任务要求或项目专属规则，不要写这里。\n"
    "-->\n"
    "\n"
    "## 回答方式\n"
    "<!-- 例：先说结论，再说依据。 -->\n"
    "\n"
    "## 风险提醒\n"
    "<!-- 例：不确定时，请明确说出风险和待确认点。 -->\n"
    "\n"
    "## 输出格式\n"
    "<!-- 例：需要保存时，优先 markdown / json / csv。 -->\n"
    "\n"
    "## 其他\n"
    "<!-- 例：修复问题时，尽量不要硬编码。 -->\n";

constexpr std::string_view japanese_template =
    "# Ostrel 全体設定\n"
    "\n"
    "<!--\n"
    "長期的な希望がなければ空のままで構いません。\n"
    "ここには「毎回の既定にしたいこと」だけを書いてください。\n"
    "今回だけの依頼やプロジェクト専用ルールは書かないでください。\n"
    "-->\n"
    "\n"
    "## 回答スタイル\n"
    "<!-- 例: まず結論、その後に根拠を書く。 -->\n"
    "\n"
    "## リスクメモ\n"
    "<!-- 例: 不確かな点があれば、リスクと未確認事項を明記する。 -->\n"
    "\n"
    "## 出力形式\n"
    "<!-- 例: 保存が必要なときは markdown / json / csv を優先する。 -->\n"
    "\n"
    "## その他\n"
    "<!-- 例: 問題修正では、できるだけハードコードを避ける。 -->\n";

// No blank is needed after the "#", so "#note" counts as a heading too. The line must already be
// trimmed, since an indented "#" would not match.
bool is_heading(std::string_view trimmed_line) { return trimmed_line.starts_with('#'); }

// Copies the pieces between comments and moves `at` past each closed one: "a<!--x-->b" gives "ab".
// Nothing is put in a comment's place, so a comment alone on its line leaves a blank line, which
// the summary drops.
std::string without_comments(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find(comment_open, at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(comment_close, open + comment_open.size());
    if (close == std::string_view::npos) break;  // unclosed: the rest is kept below
    out.append(text.substr(at, open - at));
    at = close + comment_close.size();
  }
  // Serves both ways out of the loop. After an unclosed comment `at` still points behind the last
  // closed one, so the opening marker and the text after it are kept. When the text ends with a
  // comment, `at` equals its size and substr gives an empty piece.
  out.append(text.substr(at));
  return out;
}

// The line (counted from 1) of the first "<!--" that no later "-->" closes.
std::optional<std::size_t> unclosed_comment_line(std::string_view text) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find(comment_open, at);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find(comment_close, open + comment_open.size());
    if (close == std::string_view::npos) {
      std::size_t line = 1;
      // Each line feed before the marker adds one: in "a\nb\n<!-- x" the marker is at index 4 with
      // two line feeds before it, so the answer is 3.
      for (std::size_t i = 0; i < open; ++i) line += text[i] == '\n';
      return line;
    }
    at = close + comment_close.size();
  }
}

// Whole seconds only; the nanoseconds of the file time are dropped. A failed stat gives none, so
// the document just lacks its time instead of failing.
std::optional<std::string> modified_at_text(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec);
  return infra::rfc3339_utc_seconds(infra::SystemTime(since_epoch));
}

std::expected<fs::path, std::string> global_rules_path() {
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  return *root / global_rules_file_name;
}

// Creates the folder that holds the file, then replaces the file whole.
std::expected<void, std::string> write_rules_file(const fs::path& path, std::string_view text) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return std::unexpected(std::string("Invalid global rules parent"));
  if (auto made = infra::ensure_dir(parent); !made) return std::unexpected(made.error());
  return infra::write_file_atomic(path, text);
}

}  // namespace

std::string default_global_rules_template_content_for(std::optional<std::string_view> language) {
  const std::optional<std::string> normalized = runtime::normalize_ui_language_pref(language);
  std::string_view text = chinese_template;
  // An empty optional equals neither literal, so a missing language falls through to the Chinese
  // text chosen above.
  if (normalized == "en") text = english_template;
  if (normalized == "ja") text = japanese_template;
  std::string out(infra::trim_whitespace_end(text));
  out.push_back('\n');
  return out;
}

// Works in two passes: gather the trimmed non-empty lines, then drop each heading that is last or
// directly followed by another. From "# A", "## B", "x", "## C" the result is "## B" and "x": "#
// A" goes because a heading follows it, although its subsection has text.
std::optional<std::string> summarize_rules_text(std::string_view text) {
  const std::string stripped = without_comments(text);
  // These views point into `stripped`, which must stay alive and unchanged until the summary has
  // been copied out of them.
  std::vector<std::string_view> lines;
  std::string_view rest = infra::trim_whitespace(stripped);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = infra::trim_whitespace(rest.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    // The last line has no line feed. Without this exit `end + 1` would wrap to 0, nothing would
    // be removed and the loop would never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  bool all_headings = true;
  for (std::string_view line : lines) all_headings = all_headings && is_heading(line);
  if (all_headings) return std::nullopt;  // also when nothing is left
  std::string summary;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool empty_heading = is_heading(lines[i]) && (i + 1 == lines.size() || is_heading(lines[i + 1]));
    if (empty_heading) continue;
    if (!summary.empty()) summary.push_back('\n');
    summary.append(lines[i]);
  }
  return summary;
}

std::expected<GlobalRulesDocument, std::string> read_global_rules_from_root(const fs::path& root,
                                                                           std::optional<std::string_view> language) {
  const fs::path path = root / global_rules_file_name;
  // Path and template are filled before the file is looked at, so a missing file still gives the
  // caller both, with `exists` false, empty content and no summary.
  GlobalRulesDocument document{.path = infra::path_text(path),
                               .default_template = default_global_rules_template_content_for(language)};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return document;
  auto bytes = infra::read_own_record_bytes(path);
  if (!bytes) return std::unexpected(runtime::system_error_text(bytes.error()));
  if (!infra::is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  document.exists = true;
  document.content = std::move(*bytes);
  // Reads from the document because `bytes` has just been moved from.
  document.summary = summarize_rules_text(document.content);
  document.updated_at = modified_at_text(path);
  return document;
}

// The size of the result can pass the limit by the length of the note. With 70000 bytes and the
// last line feed within the limit at 65000, the first 65000 bytes stay and the note reports 5000,
// the line feed included.
std::string cap_prompt_rules(std::string rules) {
  if (rules.size() <= prompt_rules_max_bytes) return rules;
  // The search includes the index equal to the limit, so a line that ends exactly there is kept
  // whole.
  std::size_t cut = rules.rfind('\n', prompt_rules_max_bytes);
  if (cut == std::string::npos) {
    // One line longer than the limit: step back while the byte at the cut continues a UTF-8
    // character. A three-byte character starting at 65535 moves the cut from 65536 to 65535, so it
    // is left out whole. The index is valid because the text is longer than the limit.
    cut = prompt_rules_max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(rules[cut]) & 0xC0) == 0x80) --cut;
  }
  const std::size_t left_out = rules.size() - cut;
  rules.resize(cut);
  rules += fmt::format("\n[{} more bytes of these rules are left out: at most {} KiB of OSTREL.md is read.]", left_out,
                       prompt_rules_max_bytes / 1024);
  return rules;
}

std::expected<std::optional<std::string>, std::string> read_rules_summary_from_root(const fs::path& root) {
  // No language is passed because the template it would choose is not used here.
  auto document = read_global_rules_from_root(root, std::nullopt);
  if (!document) return std::unexpected(std::move(document.error()));
  // Having no summary is a success that holds none; callers can tell it from a read error.
  if (!document->summary) return std::nullopt;
  return cap_prompt_rules(std::move(*document->summary));
}

std::expected<std::optional<std::string>, std::string> read_global_rules_summary() {
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  return read_rules_summary_from_root(*root);
}

std::expected<GlobalRulesDocument, std::string> save_global_rules_with_language(
    std::string_view content, std::optional<std::string_view> language) {
  auto path = global_rules_path();
  if (!path) return std::unexpected(path.error());
  const std::string_view trimmed = infra::trim_whitespace(content);
  std::string text;
  // Clearing the text brings back the commented template, so the file stays in place and the
  // summary becomes none.
  if (trimmed.empty()) {
    text = default_global_rules_template_content_for(language);
  } else {
    // Runs before anything is written. The line number counts within the trimmed text, which is
    // also the text that would be saved.
    if (auto line = unclosed_comment_line(trimmed))
      return std::unexpected(fmt::format(
          "Malformed HTML comment in OSTREL.md near line {}: found '<!--' without a closing '-->'. Close the "
          "comment or remove it before saving.",
          *line));
    text = std::string(trimmed) + "\n";
  }
  if (auto written = write_rules_file(*path, text); !written) return std::unexpected(written.error());
  // Takes the parent folder because the reader appends the file name itself.
  return read_global_rules_from_root(path->parent_path(), language);
}

std::expected<GlobalRulesDocument, std::string> ensure_global_rules_with_language(
    std::optional<std::string_view> language) {
  auto path = global_rules_path();
  if (!path) return std::unexpected(path.error());
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    auto written = write_rules_file(*path, default_global_rules_template_content_for(language));
    if (!written) return std::unexpected(written.error());
  }
  return read_global_rules_from_root(path->parent_path(), language);
}

std::expected<void, std::string> ensure_global_rules_at_startup() {
  auto prefs = runtime::load_user_preferences();
  // Preferences that do not load and preferences without a language both end as success, with no
  // file created.
  if (!prefs || !prefs->ui_language) return {};
  auto rules = ensure_global_rules_with_language(*prefs->ui_language);
  if (!rules) return std::unexpected(std::move(rules.error()));
  return {};
}

}  // namespace ostrel::memory
