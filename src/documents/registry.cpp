#include "documents/registry.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "infra/files/atomic_file.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::registry {

namespace {

struct Heading {
  std::string title;
  std::uint64_t start = 0;
  std::uint8_t level = 0;
};

bool is_underline_of(std::string_view line, char mark) {
  return line.size() >= 3 && line.find_first_not_of(mark) == std::string_view::npos;
}

// The heading a line opens, looking at the line after it for setext underlines.
std::optional<std::pair<std::uint8_t, std::string_view>> heading_of(std::string_view line,
                                                                    const std::optional<std::string_view>& next) {
  if (line.size() >= 4 && line.starts_with("### ")) return std::pair{std::uint8_t{3}, infra::trim_whitespace(line.substr(4))};
  if (line.size() >= 3 && line.starts_with("## ")) return std::pair{std::uint8_t{2}, infra::trim_whitespace(line.substr(3))};
  if (!next) return std::nullopt;
  // The underline test is cheap, so it comes before trimming the line.
  std::uint8_t level = is_underline_of(*next, '=') ? 1 : is_underline_of(*next, '-') ? 2 : 0;
  if (level == 0) return std::nullopt;
  std::string_view title = infra::trim_whitespace(line);
  if (title.empty()) return std::nullopt;
  return std::pair{level, title};
}

// The line that starts at `pos` without its break, and where the next begins.
std::string_view line_at(std::string_view text, std::size_t pos, std::size_t& next_pos) {
  std::size_t feed = text.find('\n', pos);
  if (feed == std::string_view::npos) {
    next_pos = text.size();
    return text.substr(pos);
  }
  next_pos = feed + 1;
  std::string_view line = text.substr(pos, feed - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The record reader keeps one member per key of a map, so a title given
// twice in "sections" is looked for in the text itself.
std::optional<std::string> repeated_section_title(std::string_view text) {
  std::string last_top_key;
  std::set<std::string> titles;
  std::optional<std::string> repeated;
  // Depth 1 holds the sidecar's own keys, depth 2 those of the object under
  // the last of them. Section members are dropped as they are met: an
  // ordered object looks every key up on insertion, which made a sidecar of
  // many sections cost quadratic time.
  infra::OrderedJson::parser_callback_t callback = [&](int depth, infra::OrderedJson::parse_event_t event,
                                                        infra::OrderedJson& value) {
    if (event != infra::OrderedJson::parse_event_t::key || !value.is_string()) return true;
    if (depth == 1) {
      last_top_key = value.get<std::string>();
      return true;
    }
    if (depth == 2 && last_top_key == "sections" && !titles.insert(value.get<std::string>()).second && !repeated)
      repeated = value.get<std::string>();
    return depth != 2 || last_top_key != "sections";
  };
  (void)infra::parse_ordered_json_limited(text, callback);
  return repeated;
}

}  // namespace

std::filesystem::path metadata_path_for(const std::filesystem::path& document) {
  std::filesystem::path path = document;
  return path.replace_extension("meta.json");
}

std::expected<DocumentMetadata, std::string> load_metadata(const std::filesystem::path& document) {
  auto bytes = infra::read_file_bytes(metadata_path_for(document));
  if (!bytes) return std::unexpected(std::string(std::strerror(bytes.error())));
  auto metadata = infra::read_json_text<DocumentMetadata>(*bytes);
  if (!metadata) return metadata;
  if (auto title = repeated_section_title(*bytes)) return std::unexpected(infra::duplicate_field_text(*title));
  return metadata;
}

std::string render_metadata(const DocumentMetadata& metadata) {
  return infra::json_dump(infra::write_record(metadata), 2);
}

std::expected<void, std::string> save_metadata(const std::filesystem::path& document, const DocumentMetadata& metadata) {
  return infra::write_file_in_place(metadata_path_for(document), render_metadata(metadata));
}

std::size_t count_text_lines(std::string_view text) {
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t feed = text.find('\n', pos);
    ++lines;
    if (feed == std::string_view::npos) break;
    pos = feed + 1;
  }
  return lines;
}

Outline extract_structure(std::string_view markdown) {
  std::vector<Heading> headings;
  std::vector<std::uint64_t> ends;
  // Headings still open, their levels rising from bottom to top: a new
  // heading closes every open one of its own level or a deeper one.
  std::vector<std::size_t> open;
  std::uint64_t number = 0;
  std::size_t pos = 0;
  std::size_t next_pos = 0;
  std::optional<std::string_view> line;
  if (!markdown.empty()) line = line_at(markdown, 0, next_pos);
  while (line) {
    ++number;
    pos = next_pos;
    std::optional<std::string_view> next;
    if (pos < markdown.size()) next = line_at(markdown, pos, next_pos);
    if (auto heading = heading_of(*line, next)) {
      while (!open.empty() && headings[open.back()].level >= heading->first) {
        ends[open.back()] = number - 1;
        open.pop_back();
      }
      open.push_back(headings.size());
      headings.push_back(Heading{std::string(heading->second), number, heading->first});
      ends.push_back(0);
    }
    line = next;
  }
  for (std::size_t index : open) ends[index] = number;

  Outline outline;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    const std::uint64_t start = headings[i].start;
    outline[std::move(headings[i].title)] = SectionInfo{start, ends[i], ends[i] - start + 1, headings[i].level};
  }
  return outline;
}

std::vector<std::string> format_sections_summary(const Outline& sections) {
  std::vector<std::pair<std::string_view, const SectionInfo*>> level_two;
  for (const auto& [title, section] : sections) {
    if (section.level == 2) level_two.emplace_back(title, &section);
  }
  std::ranges::stable_sort(level_two, {}, [](const auto& entry) { return entry.second->start; });
  std::vector<std::string> lines;
  lines.reserve(level_two.size());
  for (const auto& [title, section] : level_two) {
    lines.push_back(fmt::format("{}: lines {}-{} ({} lines)", title, section->start, section->end, section->lines));
  }
  return lines;
}

}  // namespace ostrel::documents::registry
