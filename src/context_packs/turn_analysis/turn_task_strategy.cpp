/*
 * Reads the latest user message for structural hints such as skill packages, MCP configuration,
 * repository URLs and local paths. The message text is searched for URLs, split into words for
 * paths and tested for JSON and key words; attachments are judged by extension. The findings fill
 * one routing context, whose flags and lists are then turned into signal names.
 * resolve_turn_task_strategy passes those names on, and nothing is kept between calls apart from
 * the compiled URL pattern.
 */
#include "context_packs/turn_analysis/turn_task_strategy.hpp"

#include <filesystem>

#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

const infra::Regex& url_re() {
  // Compiled on the first call and shared afterwards. The match stops at white space, quotes,
  // angle brackets and closing ")" or "]", so a URL in a Markdown link comes out without its
  // bracket; a trailing full stop stays in.
  static const infra::Regex re = infra::Regex::fixed(R"(https?://[^\s<>"')\]]+)");
  return re;
}

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    // A width of at least 1 keeps the loop moving even if the reported length is 0.
    const std::size_t width = std::max<std::size_t>(infra::utf8_char_length(text, pos), 1);
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(text, pos))) {
      // The test drops the empty pieces between adjacent spaces.
      if (pos > start) words.push_back(text.substr(start, pos - start));
      start = pos + width;
    }
    pos += width;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

std::string_view trim_chars(std::string_view word, std::string_view chars) {
  while (!word.empty() && chars.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && chars.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  return word;
}

bool is_local_path_hint(std::string_view word) {
  if (word.empty()) return false;
  // The first three forms must start the word, while the two folder names may stand anywhere in
  // it.
  return word.starts_with("~/") || word.starts_with("/Users/") || word.starts_with("file://") ||
         word.find("/Documents/") != std::string_view::npos || word.find("\\Users\\") != std::string_view::npos;
}

bool has_json_punctuation(std::string_view text) {
  return text.find('{') != std::string_view::npos && text.find('}') != std::string_view::npos &&
         text.find(':') != std::string_view::npos;
}

// The span from the first "{" to the last "}" as one JSON value decides;
// without one that parses, the characters and the key's name in any case.
bool carries_mcp_servers_json(std::string_view text) {
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    // A span that parses settles the answer, even as false: for mcpServers followed by {"a":1} the
    // object lacks the key, so the mention outside does not count. A span that fails to parse,
    // such as {a: mcpServers}, falls through to the looser test.
    if (auto value = infra::parse_json_text(text.substr(open, close - open + 1)))
      return value->is_object() && value->contains("mcpServers");
  }
  return has_json_punctuation(text) && text_contains_ci(text, "mcpservers");
}

}  // namespace

bool text_contains_ci(std::string_view text, std::string_view needle) {
  return infra::ascii_lowercase(text).find(infra::ascii_lowercase(needle)) != std::string::npos;
}

bool attachment_looks_like_skill_package(std::string_view path) {
  const std::string extension = std::filesystem::path(std::string(path)).extension().string();
  // No usable extension means no package, the counterpart of attachment_is_document_seed, which
  // takes such a file as a document.
  if (extension.size() < 2 || !infra::is_valid_utf8(extension)) return false;
  // Trimming lets a path with a trailing space, "pack.zip ", still count as a package.
  const std::string name = infra::ascii_lowercase(infra::trim_whitespace(std::string_view(extension).substr(1)));
  return name == "zip" || name == "skill";
}

std::optional<TurnTaskRoutingContext> build_turn_task_routing_context(
    const std::vector<app::ChatMessageInput>& messages) {
  auto latest = std::find_if(messages.rbegin(), messages.rend(),
                             [](const app::ChatMessageInput& m) { return m.role == "user"; });
  // No user message gives nullopt, which differs from a context whose hints are all unset.
  if (latest == messages.rend()) return std::nullopt;
  const std::string_view text = infra::trim_whitespace(latest->content);
  TurnTaskRoutingContext context;

  for (const auto& match : url_re().find_all(text)) {
    const std::string_view url = infra::trim_whitespace(text.substr(match.begin(), match.end() - match.begin()));
    if (!url.empty() && text_contains_ci(url, std::string(code_hosting_host) + "/"))
      context.github_repo_urls.emplace_back(url);
  }
  // Quotes, commas and semicolons around a word go first, since the prefix tests would fail on
  // them: "~/a.zip", in a quoted list becomes ~/a.zip.
  for (std::string_view word : words_of(text))
    if (std::string_view hint = trim_chars(word, "\"',;"); is_local_path_hint(hint))
      context.local_path_hints.emplace_back(hint);

  for (const auto& attachment : latest->attachments)
    if (attachment_looks_like_skill_package(attachment.path)) context.skill_package_attachment = true;
  // A mention of either extension anywhere in the text is enough; no path is needed.
  context.skill_package_path = text_contains_ci(text, ".skill") || text_contains_ci(text, ".zip") ||
                               std::ranges::any_of(context.local_path_hints, [](const std::string& hint) {
                                 return attachment_looks_like_skill_package(hint);
                               });
  context.mcp_servers_json = carries_mcp_servers_json(text);
  context.json_like_block = has_json_punctuation(text);
  context.mentions_skill_token = text_contains_ci(text, "skill") || text.find("技能") != std::string_view::npos;
  context.mentions_mcp_token = text_contains_ci(text, "mcp") || text_contains_ci(text, "model context protocol") ||
                               text.find("mcp服务") != std::string_view::npos;

  // The table's order is the order of the emitted signals. The two list entries add one name
  // however many URLs or paths were found.
  const std::pair<bool, const char*> fired[] = {
      {context.skill_package_attachment, "skill_package_attachment"},
      {context.skill_package_path, "skill_package_path"},
      {context.mcp_servers_json, "mcp_servers_json"},
      {context.json_like_block, "json_like_block"},
      {context.mentions_skill_token, "mentions_skill_token"},
      {context.mentions_mcp_token, "mentions_mcp_token"},
      {!context.github_repo_urls.empty(), "github_repo_url"},
      {!context.local_path_hints.empty(), "local_path_hint"},
  };
  for (const auto& [on, name] : fired)
    if (on) context.signals.emplace_back(name);
  return context;
}

TurnTaskStrategy resolve_turn_task_strategy(const std::vector<app::ChatMessageInput>& messages) {
  auto context = build_turn_task_routing_context(messages);
  // Without a user message the result is the default: no signals and confidence 0.
  if (!context) return {};
  return {.structural_signals = std::move(context->signals), .confidence = 0.0};
}

}  // namespace ostrel::context_packs
