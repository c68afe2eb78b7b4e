/*
 * Turns a presentation into a list of slides made of simple blocks, and renders that model as
 * Markdown. Parsing follows the slide list of ppt/presentation.xml through its relationships to
 * each slide part, where SlideReader walks the shape tree and appends blocks in document order.
 * Pictures meet in two places: a slide's image block holds a file name, while the bytes are
 * gathered separately from the media folder, and the two match by that name. Rendering works from
 * the model alone and does not touch the package again.
 */
#include "tools/files/office/pptx_document.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "tools/files/office/office_package.hpp"
#include "tools/files/office/office_xml.hpp"

namespace ostrel::tools {
namespace {

bool is_image_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> extensions{"png", "jpg", "jpeg", "gif", "bmp",
                                                               "tif", "tiff", "wmf", "emf", "svg"};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The extension is lowercased before the lookup, so "Photo.PNG" counts as a picture.
  std::string extension = infra::ascii_lowercase(name.substr(dot + 1));
  return std::ranges::find(extensions, extension) != extensions.end();
}

std::string last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The text of a DrawingML paragraph: its runs, fields and line breaks.
std::string paragraph_text(const pugi::xml_node& paragraph) {
  std::string text;
  for (pugi::xml_node child : paragraph.children()) {
    std::string_view name = local_name(child);
    if (name == "r" || name == "fld") {
      text += child_named(child, "t").text().get();
    } else if (name == "br") {
      text += '\n';
    }
  }
  return text;
}

// Flattens a whole text body into one string for titles and table cells: paragraphs are joined by
// a space and empty ones dropped. A line break inside a paragraph is still a newline here;
// markdown_row removes it for cells.
std::string text_body_text(const pugi::xml_node& body) {
  std::string text;
  for (pugi::xml_node paragraph : body.children()) {
    if (local_name(paragraph) != "p") continue;
    std::string line = paragraph_text(paragraph);
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

// Collects the blocks of one slide into `slide`. It keeps a reference to the relationship map, so
// the map must outlive the reader.
class SlideReader {
 public:
  explicit SlideReader(const std::map<std::string, std::string>& targets) : targets_(targets) {}

  // Groups are entered recursively, so their shapes land in the same flat block list at the
  // group's place. Other kinds of element, such as connectors, add nothing.
  void read_tree(const pugi::xml_node& tree) {
    for (pugi::xml_node shape : tree.children()) {
      std::string_view name = local_name(shape);
      if (name == "sp") read_shape(shape);
      else if (name == "pic") read_picture(shape);
      else if (name == "graphicFrame") read_frame(shape);
      else if (name == "grpSp") read_tree(shape);
    }
  }

  PptxSlide slide;

 private:
  void read_shape(const pugi::xml_node& shape) {
    pugi::xml_node body = child_named(shape, "txBody");
    if (!body) return;
    // Each step may find nothing; the null node then passes through the chain, and
    // `placeholder_node` ends up false for a plain text box.
    pugi::xml_node placeholder_node = child_named(child_named(child_named(shape, "nvSpPr"), "nvPr"), "ph");
    std::string_view placeholder = placeholder_node.attribute("type").value();
    if (placeholder == "title" || placeholder == "ctrTitle" || placeholder == "subTitle") {
      std::string text = text_body_text(body);
      if (!text.empty()) {
        // Titles start at level 2 because the renderer writes its own "Slide N" line at level 1.
        slide.blocks.push_back({.kind = PptxBlock::Kind::heading, .level = placeholder == "subTitle" ? 3 : 2,
                                .text = text});
      }
      return;
    }
    // A placeholder without a type is a body placeholder: its paragraphs are bullets.
    bool body_placeholder = placeholder_node && (placeholder.empty() || placeholder == "body");
    // Each paragraph is judged by itself, so one shape can mix list items and plain text. In a
    // body placeholder a paragraph is a bullet unless it says buNone; in other shapes it needs an
    // explicit buChar or buAutoNum.
    for (pugi::xml_node paragraph : body.children()) {
      if (local_name(paragraph) != "p") continue;
      std::string text = paragraph_text(paragraph);
      if (text.empty()) continue;
      pugi::xml_node properties = child_named(paragraph, "pPr");
      bool bulleted = child_named(properties, "buChar") || child_named(properties, "buAutoNum");
      bool unbulleted = static_cast<bool>(child_named(properties, "buNone"));
      if ((body_placeholder && !unbulleted) || bulleted) {
        // A paragraph without properties or without "lvl" gives 0, the outermost list level.
        slide.blocks.push_back({.kind = PptxBlock::Kind::list_item, .level = properties.attribute("lvl").as_int(),
                                .text = text});
      } else {
        slide.blocks.push_back({.kind = PptxBlock::Kind::paragraph, .text = text});
      }
    }
  }

  void read_picture(const pugi::xml_node& picture) {
    pugi::xml_node blip = child_named(child_named(picture, "blipFill"), "blip");
    // The embed id leads to the media part through the slide's relationships. External targets are
    // left out of that map, so a picture that resolves to none adds no block.
    auto target = targets_.find(attribute_named(blip, "embed").value());
    if (target == targets_.end()) return;
    pugi::xml_node properties = child_named(child_named(picture, "nvPicPr"), "cNvPr");
    // The description serves as alternative text, and the shape's name stands in when it is empty.
    std::string alt = properties.attribute("descr").value();
    if (alt.empty()) alt = properties.attribute("name").value();
    slide.blocks.push_back({.kind = PptxBlock::Kind::image, .text = alt, .image_name = last_component(target->second)});
  }

  void read_frame(const pugi::xml_node& frame) {
    // Frames also hold charts and other objects; without a table inside, nothing is added.
    pugi::xml_node table = child_named(child_named(child_named(frame, "graphic"), "graphicData"), "tbl");
    if (!table) return;
    PptxBlock block{.kind = PptxBlock::Kind::table};
    for (pugi::xml_node row : table.children()) {
      if (local_name(row) != "tr") continue;
      std::vector<std::string> cells;
      for (pugi::xml_node cell : row.children()) {
        if (local_name(cell) == "tc") cells.push_back(text_body_text(child_named(cell, "txBody")));
      }
      block.rows.push_back(std::move(cells));
    }
    // A table without rows is dropped here, and the renderer relies on that when it takes the
    // first row as the header.
    if (!block.rows.empty()) slide.blocks.push_back(std::move(block));
  }

  const std::map<std::string, std::string>& targets_;
};

// The slide's own part must be present and parse, or the error goes up to parse_pptx and ends the
// whole parse.
std::expected<PptxSlide, std::string> read_slide(const OfficePackage& package, const std::string& part) {
  auto text = read_required_part(package, part);
  if (!text) return std::unexpected(fmt::format("{}: {}", part, text.error()));
  auto document = parse_office_xml(*text, part);
  if (!document) return std::unexpected(document.error());
  std::map<std::string, std::string> targets;
  // The relationships are optional: if they are absent or unreadable the map stays empty, and the
  // slide keeps its text but loses its image blocks.
  if (auto rels = package.read(relationships_part(part)); rels && *rels) {
    targets = read_relationships(**rels, package_folder(part));
  }
  SlideReader reader(targets);
  reader.read_tree(child_named(child_named((*document)->document_element(), "cSld"), "spTree"));
  return std::move(reader.slide);
}

// A Markdown table row has to stay on one line, so line breaks inside cells become spaces.
std::string markdown_row(const std::vector<std::string>& cells) {
  std::vector<std::string> flat;
  for (const auto& cell : cells) {
    std::string one_line = cell;
    std::ranges::replace(one_line, '\n', ' ');
    flat.push_back(std::move(one_line));
  }
  return fmt::format("| {} |", fmt::join(flat, " | "));
}

}  // namespace

std::expected<PptxDocument, std::string> parse_pptx(const std::filesystem::path& path) {
  auto package = OfficePackage::open(path);
  if (!package) return std::unexpected(package.error());
  auto presentation = read_required_part(*package, "ppt/presentation.xml");
  if (!presentation) return std::unexpected(presentation.error());
  auto document = parse_office_xml(*presentation, "ppt/presentation.xml");
  if (!document) return std::unexpected(document.error());
  std::map<std::string, std::string> targets;
  if (auto rels = package->read("ppt/_rels/presentation.xml.rels"); rels && *rels) {
    targets = read_relationships(**rels, "ppt/");
  }
  PptxDocument parsed;
  // The order of this list is the order of the slides; part names such as slide2.xml say nothing
  // about it.
  for (pugi::xml_node slide_id : child_named((*document)->document_element(), "sldIdLst").children()) {
    if (local_name(slide_id) != "sldId") continue;
    auto target = targets.find(std::string(relationship_id(slide_id)));
    // An id that cannot be resolved fails the parse instead of being skipped, so later slides are
    // not silently renumbered.
    if (target == targets.end()) return std::unexpected(std::string("slide without a part in ppt/presentation.xml"));
    auto slide = read_slide(*package, target->second);
    if (!slide) return std::unexpected(slide.error());
    parsed.slides.push_back(std::move(*slide));
  }
  // Media files are taken by folder and extension, whether or not a slide refers to them.
  for (const auto& name : package->entry_names()) {
    if (!name.starts_with("ppt/media/") || !is_image_name(name)) continue;
    auto bytes = package->read(name);
    if (!bytes) return std::unexpected(bytes.error());
    parsed.images.push_back({last_component(name), std::move(**bytes)});
  }
  return parsed;
}

std::string render_pptx_markdown(const PptxDocument& document, const MarkdownOptions& options) {
  std::vector<std::string> blocks;
  if (options.front_matter) blocks.push_back(fmt::format("---\nslides: {}\n---", document.slides.size()));
  auto heading = [&](int level, std::string_view text) {
    // Levels are clamped to 1 up to the configured maximum, itself at least 1: with a maximum of
    // 4, level 3 gives "###" and level 9 gives "####".
    return fmt::format("{} {}", std::string(static_cast<std::size_t>(std::clamp(level, 1, std::max(1, options.max_heading_level))), '#'), text);
  };
  for (std::size_t index = 0; index < document.slides.size(); ++index) {
    const auto& slide = document.slides[index];
    blocks.push_back(heading(1, fmt::format("Slide {}", index + 1)));
    // Consecutive list items gather here as lines of a single block, because blocks are later
    // joined with a blank line, which would spread the items apart.
    std::string list;
    for (const auto& block : slide.blocks) {
      if (block.kind == PptxBlock::Kind::list_item) {
        if (!list.empty()) list += '\n';
        // Two spaces are written per nesting level, so level 2 is indented by four; a negative
        // level counts as 0.
        list += fmt::format("{}{} {}", std::string(static_cast<std::size_t>(std::max(0, block.level)) * 2, ' '),
                            options.list_marker, block.text);
        continue;
      }
      // Any other block ends the list. It is pushed first to keep the slide's order, and the
      // exchange leaves `list` empty for the next run of items.
      if (!list.empty()) blocks.push_back(std::exchange(list, {}));
      switch (block.kind) {
        case PptxBlock::Kind::heading:
          blocks.push_back(heading(block.level, block.text));
          break;
        case PptxBlock::Kind::paragraph:
          blocks.push_back(block.text);
          break;
        case PptxBlock::Kind::image:
          blocks.push_back(fmt::format("![{}]({}{})", block.text, options.image_path_prefix, block.image_name));
          break;
        case PptxBlock::Kind::table: {
          // The first row becomes the header, and the separator takes its width from it: three
          // cells give "| --- | --- | --- |".
          std::vector<std::string> lines{markdown_row(block.rows.front()),
                                         markdown_row(std::vector<std::string>(block.rows.front().size(), "---"))};
          for (std::size_t row = 1; row < block.rows.size(); ++row) lines.push_back(markdown_row(block.rows[row]));
          blocks.push_back(fmt::format("{}", fmt::join(lines, "\n")));
          break;
        }
        // List items were handled before the switch; the case keeps the switch complete over the
        // enum.
        case PptxBlock::Kind::list_item:
          break;
      }
    }
    // A slide that ends in a list still has it pending here, and it must not run into the next
    // slide.
    if (!list.empty()) blocks.push_back(std::move(list));
  }
  // Without front matter and slides the result is an empty string, not a lone newline.
  if (blocks.empty()) return {};
  return fmt::format("{}\n", fmt::join(blocks, "\n\n"));
}

}  // namespace ostrel::tools
