#pragma once
// The Office-to-Markdown converter for presentations: a presentation parsed
// into slides of simple blocks (headings, paragraphs, list items, tables,
// pictures) plus its image resources, and the Markdown rendering of that model.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::tools {

struct PptxBlock {
  enum class Kind { heading, paragraph, list_item, table, image };
  Kind kind = Kind::paragraph;
  int level = 0;     // heading level (1..), or list nesting (0..)
  std::string text;  // heading, paragraph or list text; an image's alternative text
  std::string image_name;  // an image's file name inside the presentation, "image1.png"
  std::vector<std::vector<std::string>> rows;  // a table's cell texts
};

struct PptxSlide {
  std::vector<PptxBlock> blocks;
};

// One picture of the presentation's media folder: its file name and bytes.
struct PptxImage {
  std::string name;
  std::string bytes;
};

struct PptxDocument {
  std::vector<PptxSlide> slides;
  // The files of ppt/media whose extension marks a picture (png, jpg, jpeg,
  // gif, bmp, tif, tiff, wmf, emf, svg, ignoring case), in package order.
  std::vector<PptxImage> images;
};

struct MarkdownOptions {
  bool front_matter = false;
  std::string list_marker = "-";
  int max_heading_level = 4;        // deeper headings are written at this level
  std::string image_path_prefix;    // put before each image's file name
};

// Fails with the text of the file, the archive or the XML of a part.
std::expected<PptxDocument, std::string> parse_pptx(const std::filesystem::path& path);

std::string render_pptx_markdown(const PptxDocument& document, const MarkdownOptions& options);

}  // namespace ostrel::tools
