#pragma once
// Small Markdown text operations the export shares: inline Markdown folded to
// plain text, the light list-item and table-row tests, and where an image
// source lies on disk. Nothing here touches the file system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_document.hpp"

namespace ostrel::chat_export {

// The text of `markdown` without its markup: breaks as "\n", a thematic break
// as a "---" line, links as "text (dest)" (the destination once when the text
// is the destination), images as their alt text or "Image" with " (dest)";
// raw HTML, footnote references and task markers dropped; trimmed.
std::string render_markdown_plain_text(std::string_view markdown);

// The same text with the place of each picture that has a destination (a
// picture inside another's alt text is part of that one's text).
// `definitions`, reference definitions a line each, are read with the
// Markdown, so its reference-style links and pictures ("![alt][label]")
// resolve as they do in the whole document.
ExportRunningText render_markdown_running_text(std::string_view markdown, std::string_view definitions = {});

// The text after a "-", "*" or "+" and a space, or after "12. ", untrimmed;
// the empty text for a lone marker; none for any other line.
std::optional<std::string_view> markdown_list_payload(std::string_view line);

// A table row's cells, trimmed, outer pipes removed; "\|" stays inside a cell.
std::vector<std::string> split_markdown_table_row(std::string_view line);

// Whether the row is a divider: every cell made of "-", ":" and blanks with at
// least one "-".
bool is_markdown_table_divider(std::string_view line);

// The local file an image source names, its address read as the interface
// reads it (`infra::markdown_address_path`): "@session[/...]" below
// `session_folder`, a `file:` URL's path, an absolute path as is, "~/..." in
// the home folder, any other address a URL path joined to the folder, its
// escapes decoded ("my%20chart.png" is "my chart.png"). None for an empty
// source, every other URL scheme and a name holding a NUL. The path may lie
// outside the folder ("..", "%2e%2e%2f"); the caller confines it.
std::optional<std::filesystem::path> resolve_export_local_image_path(std::string_view source,
                                                                     const std::filesystem::path& session_folder);

}  // namespace ostrel::chat_export
