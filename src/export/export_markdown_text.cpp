/*
 * Reduces Markdown to plain text with the positions of its pictures, and reads single lines as
 * list items, table rows or table dividers. It also maps a picture's address to a local path. The
 * rendering walks the parsed Markdown and appends to one output string, while the line helpers
 * look at raw text and know nothing of the lines around them.
 */
#include "export/export_markdown_text.hpp"

#include <utility>

#include "infra/files/user_data_paths.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/markdown.hpp"
#include "infra/text/markdown_addresses.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

using infra::MarkdownNodeKind;

}  // namespace

std::string render_markdown_plain_text(std::string_view markdown) { return render_markdown_running_text(markdown).text; }

ExportRunningText render_markdown_running_text(std::string_view markdown, std::string_view definitions) {
  std::string source;
  // A link reference definition cannot interrupt a paragraph, so the blank line is what lets the
  // appended definitions take effect. The joined text lives in source, which must outlast the walk
  // because markdown now points into it.
  if (!definitions.empty()) {
    source.reserve(markdown.size() + definitions.size() + 2);
    source.append(markdown).append("\n\n").append(definitions);
    markdown = source;
  }
  std::string out;
  out.reserve(markdown.size());
  std::vector<ExportInlineImage> images;
  // Links and images share one stack of (destination, output length at start).
  std::vector<std::pair<std::string, std::size_t>> open;
  infra::walk_markdown(markdown, infra::MarkdownFlavor::export_document, [&](const infra::MarkdownEvent& event) {
    switch (event.kind) {
      case MarkdownNodeKind::text:
      case MarkdownNodeKind::code:
      case MarkdownNodeKind::code_block:
        out.append(event.literal);
        break;
      case MarkdownNodeKind::soft_break:
      case MarkdownNodeKind::line_break:
        out.push_back('\n');
        break;
      case MarkdownNodeKind::thematic_break:
        if (out.empty() || out.back() != '\n') out.push_back('\n');
        out.append("---\n");
        break;
      case MarkdownNodeKind::link:
        if (event.enter) {
          open.emplace_back(std::string(event.destination), out.size());
        } else if (!open.empty()) {
          auto [destination, start] = std::move(open.back());
          open.pop_back();
          // The label is whatever was appended since the link began. "[docs](a.html)" gives "docs
          // (a.html)", while a label equal to its address is written once. Text is only added
          // here, so positions of pictures inside the link stay right.
          std::string_view label = infra::trim_whitespace(std::string_view(out).substr(start));
          if (destination.empty() || label == destination) break;
          if (label.empty()) {
            out += "(" + destination + ")";
          } else {
            out += " (" + destination + ")";
          }
        }
        break;
      case MarkdownNodeKind::image:
        if (event.enter) {
          // Keeps the picture's text apart from a word right before it: "a![b](c)" becomes "a b
          // (c)". The space comes before the recorded start, so it is not part of the picture.
          if (!out.empty() && out.back() != '\n' && out.back() != ' ') out.push_back(' ');
          open.emplace_back(std::string(event.destination), out.size());
        } else if (!open.empty()) {
          auto [destination, start] = std::move(open.back());
          open.pop_back();
          // The alt text has to be copied before the resize, since the view points into out.
          std::string alt(infra::trim_whitespace(std::string_view(out).substr(start)));
          out.resize(start);
          // A picture nested in this one's alt text loses its own entry, because its text is now
          // part of the outer alt. This keeps the entries from overlapping.
          std::erase_if(images, [&](const ExportInlineImage& inner) { return inner.begin >= start; });
          out += alt.empty() ? std::string("Image") : alt;
          // Without an address the alt text or "Image" stays as ordinary text and no picture is
          // recorded.
          if (destination.empty()) break;
          out += " (" + destination + ")";
          // For "Hi ![cat](c.png)" the output is "Hi cat (c.png)", with begin 3 and end 14.
          images.push_back({.begin = start, .end = out.size(), .image = {std::move(alt), std::move(destination), {}}});
        }
        break;
      default:
        break;
    }
  });
  const std::string_view trimmed = infra::trim_whitespace(out);
  // Positions were taken before trimming, so they move left by the blanks cut from the front. A
  // picture's text starts and ends with a non-blank character, so trimming never cuts into it.
  const std::size_t lead = static_cast<std::size_t>(trimmed.data() - out.data());
  for (ExportInlineImage& image : images) {
    image.begin -= lead;
    image.end -= lead;
  }
  return {std::string(trimmed), std::move(images)};
}

// Returns a view into line of what follows the marker. An empty result means an item without text,
// as for "-", while none means the line is no list item. "12. x" gives "x", but "**bold**" and
// "1.x" give none.
std::optional<std::string_view> markdown_list_payload(std::string_view line) {
  std::string_view rest = infra::trim_whitespace_start(line);
  if (rest.empty()) return std::nullopt;
  char first = rest.front();
  bool bullet = first == '-' || first == '*' || first == '+';
  if (bullet && rest.size() == 1) return rest.substr(1);
  if (bullet && rest[1] == ' ') return rest.substr(2);
  std::size_t digits = 0;
  while (digits < rest.size() && infra::is_ascii_digit(rest[digits])) ++digits;
  if (digits > 0 && rest.substr(digits).starts_with(". ")) return rest.substr(digits + 2);
  return std::nullopt;
}

// The outer pipes go first, so they do not produce empty cells, whereas "a||b" still has an empty
// one in the middle. A line of nothing but pipes has no cells.
std::vector<std::string> split_markdown_table_row(std::string_view line) {
  std::string_view row = infra::trim_whitespace(line);
  while (!row.empty() && row.front() == '|') row.remove_prefix(1);
  while (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string> cells;
  if (row.empty()) return cells;
  std::string cell;
  for (std::size_t i = 0; i < row.size(); ++i) {
    char c = row[i];
    if (c == '\\') {
      // The character after a backslash is taken as it is, so "a\|b" stays one cell reading "a|b".
      if (i + 1 < row.size()) cell.push_back(row[++i]);
    } else if (c == '|') {
      cells.emplace_back(infra::trim_whitespace(cell));
      cell.clear();
    } else {
      cell.push_back(c);
    }
  }
  // The last cell has no pipe after it and is added here.
  cells.emplace_back(infra::trim_whitespace(cell));
  return cells;
}

// Each cell needs at least one "-" and may otherwise hold colons and blanks, so "| :-: | --- |"
// passes and "| : | --- |" does not. A lone "---" passes as a single cell, so this test does not
// tell a table from a thematic break.
bool is_markdown_table_divider(std::string_view line) {
  std::vector<std::string> cells = split_markdown_table_row(line);
  if (cells.empty()) return false;
  for (const std::string& cell : cells) {
    std::string_view trimmed = infra::trim_whitespace(cell);
    if (trimmed.empty() || trimmed.find('-') == std::string_view::npos) return false;
    for (std::size_t pos = 0; pos < trimmed.size();) {
      char32_t c = infra::utf8_code_point_at(trimmed, pos);
      if (c != '-' && c != ':' && !infra::is_unicode_whitespace(c)) return false;
      pos += infra::utf8_char_length(trimmed, pos);
    }
  }
  return true;
}

// Tries the "@session" forms first, then addresses with a scheme, then plain paths. It builds a
// path without checking that a file exists there.
std::optional<std::filesystem::path> resolve_export_local_image_path(std::string_view source,
                                                                     const std::filesystem::path& session_folder) {
  std::string_view trimmed = infra::trim_whitespace(source);
  if (trimmed.empty()) return std::nullopt;
  std::optional<std::filesystem::path> path;
  if (trimmed == "@session" || trimmed == "@session/") {
    path = session_folder;
  } else if (trimmed.starts_with("@session/")) {
    // Skips the 9 characters of "@session/"; the rest is joined as written.
    path = session_folder / trimmed.substr(9);
  } else if (auto scheme = infra::url_scheme(trimmed)) {
    // Addresses with another scheme, such as "https", name no local file.
    if (*scheme != "file") return std::nullopt;
    path = infra::file_url_path(trimmed);
  } else {
    std::string named = infra::markdown_address_path(trimmed);
    if (named.starts_with("~/")) {
      auto home = infra::home_dir();
      if (!home) return std::nullopt;
      path = *home / named.substr(2);
    } else {
      path = std::filesystem::path(named);
      // A relative name is taken from the session folder, not from the process's working
      // directory.
      if (!path->is_absolute()) path = session_folder / *path;
    }
  }
  // "%00" decodes to a NUL, which would end the name early where the file is opened.
  if (!path || path->native().find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace ostrel::chat_export
