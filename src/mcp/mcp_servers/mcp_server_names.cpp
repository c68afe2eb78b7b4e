#include "mcp/mcp_servers/mcp_server_names.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_ascii_alnum(char c) { return is_lower_alnum(infra::ascii_lower(c)); }

void drop_trailing(std::string& text, char c) {
  while (!text.empty() && text.back() == c) text.pop_back();
}

bool remove_suffix(std::string& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

}  // namespace

bool is_valid_server_name(std::string_view name) {
  if (name.size() < 2 || name.size() > 64 || !is_lower_alnum(name.front())) return false;
  for (char c : name.substr(1))
    if (!is_lower_alnum(c) && c != '_' && c != '-') return false;
  return true;
}

std::expected<std::string, std::string> normalize_server_name(std::string_view raw) {
  std::string name = infra::ascii_lowercase(infra::trim_whitespace(raw));
  if (!is_valid_server_name(name)) return std::unexpected(std::string(invalid_server_name_error));
  return name;
}

std::optional<std::string> normalize_raw_server_info_name(std::string_view reported) {
  std::string slug;
  for (char c : reported) {
    if (is_ascii_alnum(c)) slug.push_back(infra::ascii_lower(c));
    else if (!slug.empty() && slug.back() != '-') slug.push_back('-');
  }
  drop_trailing(slug, '-');
  // One ending only, the longest form first.
  if (!remove_suffix(slug, "-mcp-server") && !remove_suffix(slug, "-mcp")) remove_suffix(slug, "-server");
  drop_trailing(slug, '-');
  if (!is_valid_server_name(slug)) return std::nullopt;
  return slug;
}

std::string sanitize_alias_segment(std::string_view raw, std::string_view fallback) {
  std::string out;
  bool after_separator = false;
  for (char c : raw) {
    if (is_ascii_alnum(c)) {
      out.push_back(infra::ascii_lower(c));
      after_separator = false;
      continue;
    }
    // Each byte of a multi-byte character counts as one replaced character;
    // a run of them leaves a single '_' all the same.
    if (!after_separator) out.push_back(c == '-' ? '-' : '_');
    after_separator = true;
  }
  const auto first = out.find_first_not_of("-_");
  if (first == std::string::npos) return std::string(fallback);
  const auto last = out.find_last_not_of("-_");
  return out.substr(first, last - first + 1);
}

std::string allocate_tool_alias(std::string_view server_name, std::string_view tool_name,
                                std::set<std::string, std::less<>>& taken) {
  const std::string base =
      "mcp_" + sanitize_alias_segment(server_name, "server") + "__" + sanitize_alias_segment(tool_name, "tool");
  std::string alias = base;
  for (int counter = 2; taken.contains(alias); ++counter) alias = base + "__" + std::to_string(counter);
  taken.insert(alias);
  return alias;
}

}  // namespace ostrel::mcp
