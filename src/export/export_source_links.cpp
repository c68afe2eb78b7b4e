/*
 * Cleans up exported Markdown and takes source descriptions apart. The output path first
 * normalises the body, which drops an outer fence and turns bare URLs of source lines into links,
 * and then rewrites the addresses of local images relative to the output folder. Bare URLs are
 * handled by a pair of helpers, one finding the start and the other the end, which both the body
 * pass and the segment splitter use. The local image rule is shared by inline pictures and
 * reference definitions, so both forms name a file the same way. The patterns are built once and
 * handed out by reference.
 */
#include "export/export_source_links.hpp"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "export/export_file_names.hpp"
#include "export/export_markdown_text.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/net/url.hpp"
#include "infra/text/markdown_addresses.hpp"
#include "infra/text/markdown_fences.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace fs = std::filesystem;
namespace {

// A named group the pattern is known to have.
std::size_t group(const infra::Regex& regex, std::string_view name) { return regex.group_index(name).value_or(0); }

// A source line is a "-" or "*" list item that opens with a link bracket, holds a web address and
// carries at least one of the markers below. The markers are matched with their case, and "patent
// " and "paper " need the blank after them. Other lines keep their bare URLs as written.
bool is_source_line(std::string_view line) {
  std::string_view rest = infra::trim_whitespace_start(line);
  if (!rest.starts_with("- [") && !rest.starts_with("* [")) return false;
  if (line.find("http://") == std::string_view::npos && line.find("https://") == std::string_view::npos) return false;
  for (std::string_view marker : {"locator:", "retrieved_at:", "patent ", "paper "}) {
    if (line.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

void link_bare_urls(std::string_view line, std::string& out) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto found = find_next_bare_url(line.substr(pos));
    if (!found) break;
    std::size_t start = pos + *found;
    out.append(line.substr(pos, start - pos));
    auto [url, punctuation] = split_url_and_trailing_punctuation(line.substr(start));
    if (url.empty()) {
      pos = start;
      break;
    }
    out += "[View source](";
    out.append(url);
    out += ")";
    out.append(punctuation);
    pos = start + url.size() + punctuation.size();
  }
  out.append(line.substr(pos));
}

// Trims white space and the separators "-", ":", ";", "—" and "|".
std::string_view trim_segment(std::string_view piece) {
  // The dash takes three bytes in UTF-8, so it is compared as a string and not through front() or
  // back().
  constexpr std::string_view kDash = "\u2014";
  bool changed = true;
  // Removing one separator can uncover blanks or another separator, so passes repeat until one
  // changes nothing. "- : — Nature |" loses "-" and "|" first, then ":", then the dash, and ends
  // as "Nature".
  while (changed) {
    changed = false;
    std::string_view trimmed = infra::trim_whitespace(piece);
    if (trimmed.size() != piece.size()) changed = true;
    piece = trimmed;
    while (!piece.empty() && (piece.front() == '-' || piece.front() == ':' || piece.front() == ';' || piece.front() == '|')) {
      piece.remove_prefix(1);
      changed = true;
    }
    while (!piece.empty() && (piece.back() == '-' || piece.back() == ':' || piece.back() == ';' || piece.back() == '|')) {
      piece.remove_suffix(1);
      changed = true;
    }
    if (piece.starts_with(kDash)) {
      piece.remove_prefix(kDash.size());
      changed = true;
    }
    if (piece.ends_with(kDash)) {
      piece.remove_suffix(kDash.size());
      changed = true;
    }
  }
  return piece;
}

// `path` made absolute and lexically normal, without touching the disk.
fs::path lexical_absolute(const fs::path& path) {
  std::error_code error;
  // A relative path is resolved against the current folder of the process. If that fails, the path
  // is normalised as given.
  fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
  if (error) absolute = path;
  return absolute.lexically_normal();
}

// The target relative to `base` when it lies inside it, else none.
std::optional<std::string> relative_inside(const fs::path& target, const fs::path& base) {
  // Both paths are normalised first so that ".." is folded before the comparison:
  // "/out/../etc/a.png" becomes "/etc/a.png" and is not inside "/out". The comparison goes part by
  // part, because a plain text prefix would also accept "/out2/a.png" for the base "/out".
  fs::path normal_target = lexical_absolute(target);
  fs::path normal_base = lexical_absolute(base);
  auto base_it = normal_base.begin();
  auto target_it = normal_target.begin();
  for (; base_it != normal_base.end(); ++base_it) {
    if (base_it->empty()) continue;  // the trailing "" of a base written with a final "/"
    if (target_it == normal_target.end() || *target_it != *base_it) return std::nullopt;
    ++target_it;
  }
  fs::path rest;
  for (; target_it != normal_target.end(); ++target_it) rest /= *target_it;
  std::string text = path_to_forward_slashes(rest);
  // An empty rest means the target is the base folder itself, which is no image file.
  if (text.empty()) return std::nullopt;
  return text;
}

// The address of a local image inside `base` relative to it, for a page in
// that folder; none when the target stays as written (a web address, a file
// elsewhere, or an address that already names the file alike for a browser
// and for the interface).
std::optional<std::string> image_target_for_output(std::string_view target, const fs::path& base) {
  // With the base "/out", the target "/out/img/a.png" gives "img/a.png", while "img/a.png" itself
  // already matches and stays as written. A file outside the base gives none, so its address is
  // not touched.
  auto local = resolve_export_local_image_path(target, base);
  if (!local) return std::nullopt;
  auto relative = relative_inside(*local, base);
  if (!relative) return std::nullopt;
  // For a browser "#" starts a fragment and "?" a query, so a target holding either is rewritten
  // even when its path already matches the file.
  const bool browser_reads_alike = target.find_first_of("#?") == std::string_view::npos;
  if (browser_reads_alike && infra::markdown_address_path(target) == *relative) return std::nullopt;
  return infra::markdown_address_of_relative_path(*relative);
}

}  // namespace

const infra::Regex& source_reference_re() {
  // Built on the first call and kept for the life of the program, so callers may hold the
  // reference. Initialising a function-local static is thread-safe in C++.
  static const infra::Regex regex = infra::Regex::fixed(R"(\[(?P<ref>S\d+)\])");
  return regex;
}

const infra::Regex& markdown_link_re() {
  static const infra::Regex regex = infra::Regex::fixed(R"(\[(?P<label>[^\]]+)\]\((?P<url>https?://[^)\s]+)\))");
  return regex;
}

const infra::Regex& html_bare_url_link_re() {
  static const infra::Regex regex =
      infra::Regex::fixed(R"re(<a href="(?P<href>https?://[^"]+)">(?P<label>[^<]+)</a>)re");
  return regex;
}

std::string_view view_source_label(std::string_view language) {
  // A language other than "zh" and "ja" gets the English label. The segment splitter compares
  // against these same three texts, so a new label has to be added there as well.
  if (language == "zh") return "查看来源";
  if (language == "ja") return "ソースを開く";
  return "View source";
}

std::expected<std::string, std::string> normalize_export_markdown_body(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  std::vector<std::string_view> lines = infra::split_every_line_without_cr(trimmed);
  std::string body;
  // The opening line may carry a language, as in "```markdown", but the closing line must be
  // exactly three backticks. Only these two lines are dropped, and the lines between are joined
  // again with "\n".
  if (lines.size() >= 2 && infra::trim_whitespace(lines.front()).starts_with("```") &&
      infra::trim_whitespace(lines.back()) == "```") {
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      if (i > 1) body.push_back('\n');
      body.append(lines[i]);
    }
  } else {
    body.assign(trimmed);
  }
  std::string_view content = infra::trim_whitespace(body);
  // Checked after the fence is removed, so a text made of nothing but a fence pair fails like an
  // empty one.
  if (content.empty()) return std::unexpected(std::string(kExportContentEmpty));

  std::string out;
  out.reserve(content.size() + 64);
  infra::MarkdownFencedCode fenced;
  bool first = true;
  for (std::string_view line : infra::split_every_line_without_cr(content)) {
    if (!first) out.push_back('\n');
    first = false;
    // Asked for each line in order and before the source line test, so an address inside a code
    // block stays literal even when its line looks like a source.
    if (fenced.holds(line)) {
      out.append(line);
    } else if (is_source_line(line)) {
      link_bare_urls(line, out);
    } else {
      out.append(line);
    }
  }
  if (!out.ends_with('\n')) out.push_back('\n');
  return out;
}

std::optional<std::size_t> find_next_bare_url(std::string_view text) {
  auto earliest = [&](std::size_t from) -> std::optional<std::size_t> {
    std::size_t http = text.find("http://", from);
    std::size_t https = text.find("https://", from);
    // npos is the largest size_t, so the minimum is the nearer match, or npos when neither scheme
    // occurs.
    std::size_t found = std::min(http, https);
    if (found == std::string_view::npos) return std::nullopt;
    return found;
  };
  std::size_t from = 0;
  while (auto found = earliest(from)) {
    // An address at offset 0 has no character before it to inspect. This also holds for callers
    // that pass the rest of a longer text.
    if (*found == 0) return found;
    char before = text[*found - 1];
    if (before != '"' && before != '\'' && before != '(' && before != '<') return found;
    from = *found + 1;
  }
  return std::nullopt;
}

UrlAndPunctuation split_url_and_trailing_punctuation(std::string_view text) {
  std::string_view candidate = text.substr(0, infra::leading_non_whitespace_length(text));
  std::size_t end = candidate.size();
  auto count = [&](char c, std::size_t upto) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < upto; ++i) n += candidate[i] == c;
    return n;
  };
  while (end > 0) {
    char last = candidate[end - 1];
    if (last == ',' || last == ';') {
      --end;
    } else if (last == '.') {
      // Three dots at the end count as part of the address and stop the cutting.
      if (end >= 3 && candidate[end - 2] == '.' && candidate[end - 3] == '.') break;
      --end;
    } else if (last == ')' && count(')', end) > count('(', end)) {
      --end;
    } else {
      break;
    }
  }
  return {candidate.substr(0, end), candidate.substr(end)};
}

std::optional<std::string> canonicalize_export_source_url(std::string_view url) {
  std::string_view trimmed = infra::trim_whitespace(url);
  if (trimmed.empty()) return std::nullopt;
  auto canonical = infra::canonical_url(trimmed);
  if (!canonical) return std::nullopt;
  auto parts = infra::parse_url(*canonical);
  // The root path and a path without a final "/" need no change. Otherwise "/b//" becomes "/b".
  if (!parts || parts->raw_path == "/" || !parts->raw_path.ends_with('/')) return canonical;
  std::string path = parts->raw_path;
  while (!path.empty() && path.ends_with('/')) path.pop_back();
  // A path made only of slashes would be left empty, so the canonical form is returned as it is.
  if (path.empty()) return canonical;
  return infra::url_with_path(*canonical, path);
}

std::vector<std::string> normalize_export_source_segments(std::string_view description) {
  const infra::Regex& link = markdown_link_re();
  std::size_t label_group = group(link, "label");
  std::string without_links;
  std::size_t pos = 0;
  for (const infra::RegexMatch& match : link.find_all(description)) {
    without_links.append(description.substr(pos, match.begin() - pos));
    std::string_view label = infra::trim_whitespace(match.group(label_group));
    // These labels only stand for the link and say nothing about the source, so they are dropped.
    // They are listed in all three languages because the description may come from a report in any
    // of them.
    bool view_source = label == "View source" || label == "查看来源" || label == "ソースを開く";
    if (!label.empty() && !view_source) without_links.append(label);
    pos = match.end();
  }
  without_links.append(description.substr(pos));

  std::string without_urls;
  std::string_view rest = without_links;
  while (auto found = find_next_bare_url(rest)) {
    without_urls.append(rest.substr(0, *found));
    auto [url, punctuation] = split_url_and_trailing_punctuation(rest.substr(*found));
    if (url.empty()) {
      rest = rest.substr(*found);
      break;
    }
    // The punctuation stays because a comma behind an address still separates two segments.
    without_urls.append(punctuation);
    rest = rest.substr(*found + url.size() + punctuation.size());
  }
  without_urls.append(rest);

  std::vector<std::string> segments;
  std::string_view all = without_urls;
  while (true) {
    std::size_t comma = all.find(',');
    std::string_view piece = trim_segment(all.substr(0, comma));
    if (!piece.empty() && !infra::equals_ignore_ascii_case(piece, "url")) segments.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    all.remove_prefix(comma + 1);
  }
  return segments;
}

// Compares a form in lower case with each run of white space folded to one blank, so "  Retrieved
// On Monday" is tested as "retrieved on monday" and matches. The bare word "retrieved" does not
// match.
bool is_volatile_export_source_segment(std::string_view segment) {
  std::string collapsed;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < segment.size();) {
    std::size_t length = infra::utf8_char_length(segment, pos);
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(segment, pos))) {
      // White space before the first visible character is not recorded, so the prefixes below are
      // tested at the true start of the text.
      pending_space = !collapsed.empty();
    } else {
      if (pending_space) collapsed.push_back(' ');
      pending_space = false;
      collapsed.append(infra::ascii_lowercase(segment.substr(pos, length)));
    }
    pos += length;
  }
  return collapsed.starts_with("retrieved_at") || collapsed.starts_with("retrieved:") ||
         collapsed.starts_with("retrieved ");
}

// The whole heading has to match, so "Sources and notes" is not one.
bool is_sources_heading(std::string_view heading) {
  std::string_view trimmed = infra::trim_whitespace(heading);
  std::string lowered = infra::ascii_lowercase(trimmed);
  if (infra::is_one_of(lowered, {"sources", "references", "source list", "reference list"})) return true;
  return infra::is_one_of(trimmed, {"来源", "参照元", "参考资料", "参考文献"});
}

// Collects the rewrites first and applies them in one pass, so the offsets found in the body stay
// valid until the end.
std::expected<std::string, std::string> normalize_export_markdown_for_output(std::string_view text,
                                                                             const fs::path& base) {
  auto body = normalize_export_markdown_body(text);
  if (!body) return body;
  // Each rewrite replaces bytes [begin, end) of the body; a link that is not
  // rewritten stays exactly as written.
  struct Rewrite {
    std::size_t begin;
    std::size_t end;
    std::string text;
  };
  std::vector<Rewrite> rewrites;
  for (const infra::MarkdownImageLink& link : infra::find_markdown_image_links(*body)) {
    auto target = image_target_for_output(link.target, base);
    if (!target) continue;
    rewrites.push_back({link.begin, link.end,
                        fmt::format("![{}]({}{})", link.alt, infra::markdown_link_destination(*target), link.suffix)});
  }
  // The definitions reference-style pictures name ("![alt][label]", "[label]: x.png"), by the same rule.
  const std::vector<std::string> keys = infra::find_markdown_image_reference_keys(*body);
  // Only definitions that a picture refers to are considered; one used by text links alone keeps
  // its destination.
  const std::set<std::string> image_keys(keys.begin(), keys.end());
  for (const infra::MarkdownReferenceDefinition& definition : infra::find_markdown_reference_definitions(*body)) {
    if (!image_keys.contains(infra::markdown_reference_key(definition.label))) continue;
    auto target = image_target_for_output(definition.target, base);
    if (!target) continue;
    // Only the destination is replaced here, so the label and whatever follows the destination
    // stay as written. An inline picture is rebuilt as a whole instead.
    rewrites.push_back({definition.destination_begin, definition.destination_end,
                        infra::markdown_link_destination(*target)});
  }
  // Pictures and definitions come from two separate scans, while the copy below needs ascending
  // offsets.
  std::sort(rewrites.begin(), rewrites.end(), [](const Rewrite& a, const Rewrite& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(body->size());
  std::size_t pos = 0;
  for (const Rewrite& rewrite : rewrites) {
    // A rewrite that starts inside one already applied is dropped: after [10, 30), one at [20, 25)
    // is skipped, since its bytes are already replaced.
    if (rewrite.begin < pos) continue;
    out.append(std::string_view(*body).substr(pos, rewrite.begin - pos));
    out += rewrite.text;
    pos = rewrite.end;
  }
  out.append(std::string_view(*body).substr(pos));
  return out;
}

}  // namespace ostrel::chat_export
