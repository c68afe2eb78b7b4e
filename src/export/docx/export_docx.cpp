#include "export/docx/export_docx.hpp"

#include <algorithm>
#include <limits>
#include <sstream>

#include <fmt/core.h>
#include <pugixml.hpp>

#include "export/docx/docx_package.hpp"
#include "export/docx/export_images.hpp"
#include "export/export_file_names.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQuoteColour = "6D6258";
constexpr const char* kHeaderFill = "F1E6DB";

struct StyleDefinition {
  const char* id;
  const char* name;
  int half_points;
  bool bold;
};
constexpr StyleDefinition kStyles[] = {
    {"ChatExportTitle", "Chat Export Title", 34, true},
    {"ChatExportHeading1", "Chat Export Heading 1", 28, true},
    {"ChatExportHeading2", "Chat Export Heading 2", 24, true},
    {"ChatExportHeading3", "Chat Export Heading 3", 22, true},
    {"ChatExportCode", "Chat Export Code", 18, false},
};

// Characters XML 1.0 cannot hold (most C0 controls, U+FFFE, U+FFFF) are left
// out, invalid UTF-8 becomes U+FFFD, so the part always parses.
std::string xml_safe(std::string_view text) {
  std::string decoded = infra::utf8_decode_lossy(text);
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t pos = 0; pos < decoded.size();) {
    std::size_t length = infra::utf8_char_length(decoded, pos);
    char32_t c = infra::utf8_code_point_at(decoded, pos);
    bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
    if (allowed) out.append(decoded, pos, length);
    pos += length;
  }
  return out;
}

std::string document_part_text(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

void set_val(pugi::xml_node node, const char* value) { node.append_attribute("w:val") = value; }

struct RunStyle {
  bool quoted = false;
};

struct ParagraphOptions {
  bool bold_mark = false;  // the paragraph mark in bold (table header cells)
  bool keep_next = false;
};

class DocxBuilder {
 public:
  DocxBuilder() {
    auto declaration = document_.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    auto root = document_.append_child("w:document");
    root.append_attribute("xmlns:w") = kWordMainNamespace;
    root.append_attribute("xmlns:r") = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    root.append_attribute("xmlns:wp") = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
    root.append_attribute("xmlns:a") = "http://schemas.openxmlformats.org/drawingml/2006/main";
    root.append_attribute("xmlns:pic") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    body_ = root.append_child("w:body");
  }

  void title(const std::string& text) {
    auto paragraph = new_paragraph(body_, "ChatExportTitle", std::nullopt);
    add_run(paragraph, text, {});
  }

  void block(const ExportDocumentBlock& block, std::size_t depth) { append_block(body_, block, depth); }

  DocxParts finish() {
    auto section = body_.append_child("w:sectPr");
    auto size = section.append_child("w:pgSz");
    size.append_attribute("w:w") = 11906;
    size.append_attribute("w:h") = 16838;
    auto margins = section.append_child("w:pgMar");
    margins.append_attribute("w:top") = 1985;
    margins.append_attribute("w:right") = 1701;
    margins.append_attribute("w:bottom") = 1701;
    margins.append_attribute("w:left") = 1701;
    margins.append_attribute("w:header") = 851;
    margins.append_attribute("w:footer") = 992;
    margins.append_attribute("w:gutter") = 0;
    DocxParts parts;
    parts.document_xml = document_part_text(document_);
    parts.styles_xml = styles_xml();
    parts.media = std::move(media_);
    return parts;
  }

  static std::string styles_xml() {
    pugi::xml_document styles;
    auto declaration = styles.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    auto root = styles.append_child("w:styles");
    root.append_attribute("xmlns:w") = kWordMainNamespace;
    for (const StyleDefinition& definition : kStyles) {
      auto style = root.append_child("w:style");
      style.append_attribute("w:type") = "paragraph";
      style.append_attribute("w:styleId") = definition.id;
      set_val(style.append_child("w:name"), definition.name);
      auto run = style.append_child("w:rPr");
      if (definition.bold) {
        run.append_child("w:b");
        run.append_child("w:bCs");
      }
      set_val(run.append_child("w:sz"), std::to_string(definition.half_points).c_str());
      set_val(run.append_child("w:szCs"), std::to_string(definition.half_points).c_str());
    }
    return document_part_text(styles);
  }

 private:
  pugi::xml_node new_paragraph(pugi::xml_node parent, std::optional<const char*> style, std::optional<std::int32_t> indent,
                               ParagraphOptions options = ParagraphOptions()) {
    auto paragraph = parent.append_child("w:p");
    if (!style && !indent && !options.bold_mark && !options.keep_next) return paragraph;
    auto properties = paragraph.append_child("w:pPr");
    if (style) set_val(properties.append_child("w:pStyle"), *style);
    if (options.keep_next) properties.append_child("w:keepNext");
    if (indent) properties.append_child("w:ind").append_attribute("w:left") = *indent;
    if (options.bold_mark) {
      auto mark = properties.append_child("w:rPr");
      mark.append_child("w:b");
      mark.append_child("w:bCs");
    }
    return paragraph;
  }

  void add_run(pugi::xml_node paragraph, std::string_view text, RunStyle style) {
    auto run = paragraph.append_child("w:r");
    if (style.quoted) {
      auto properties = run.append_child("w:rPr");
      properties.append_child("w:i");
      properties.append_child("w:iCs");
      set_val(properties.append_child("w:color"), kQuoteColour);
    }
    std::string safe = xml_safe(text);
    std::string_view rest = safe;
    while (true) {
      std::size_t end = rest.find('\n');
      std::string_view piece = rest.substr(0, end);
      if (piece.ends_with('\r')) piece.remove_suffix(1);
      auto node = run.append_child("w:t");
      node.append_attribute("xml:space") = "preserve";
      node.text().set(std::string(piece).c_str());
      if (end == std::string_view::npos) break;
      run.append_child("w:br");
      rest.remove_prefix(end + 1);
    }
  }

  // `prefix` and `text` as runs, each picture of `text` that has bytes drawn
  // in place of its text, scaled to the room beside `indent` in `width`; the
  // others keep their text.
  void add_running_text(pugi::xml_node paragraph, std::string_view prefix, std::string_view text,
                        const std::vector<ExportInlineImage>& images, RunStyle style, std::int32_t indent,
                        std::int32_t width = kDocxTextWidth) {
    std::string pending(prefix);
    std::size_t pos = 0;
    for (const ExportInlineImage& image : images) {
      if (image.begin < pos || image.end > text.size() || image.begin > image.end || !image.image.data) continue;
      std::optional<PngPicture> picture = decode_picture_as_png(*image.image.data);
      if (!picture) continue;
      pending.append(text.substr(pos, image.begin - pos));
      if (!pending.empty()) add_run(paragraph, pending, style);
      pending.clear();
      add_picture(paragraph, std::move(*picture), indent, width);
      pos = image.end;
    }
    pending.append(text.substr(pos));
    if (!pending.empty() || pos == 0) add_run(paragraph, pending, style);
  }

  void append_block(pugi::xml_node parent, const ExportDocumentBlock& block, std::size_t depth) {
    std::visit([&](const auto& value) { append(parent, value, depth); }, block.value);
  }

  void append(pugi::xml_node parent, const ExportHeading& heading, std::size_t depth) {
    const char* style = heading.level <= 2 ? "ChatExportHeading1" : heading.level == 3 ? "ChatExportHeading2"
                                                                                         : "ChatExportHeading3";
    std::optional<std::int32_t> indent;
    if (depth > 0) indent = docx_indent_for(depth);
    add_running_text(new_paragraph(parent, style, indent), {}, heading.text, heading.images, {}, indent.value_or(0));
  }

  void append(pugi::xml_node parent, const ExportParagraph& paragraph, std::size_t depth) {
    // Plain at the top level, indented and quoted deeper.
    std::optional<std::int32_t> indent;
    if (depth > 0) indent = docx_indent_for(depth);
    add_running_text(new_paragraph(parent, std::nullopt, indent), {}, paragraph.text, paragraph.images, {depth > 0},
                     indent.value_or(0));
  }

  void append(pugi::xml_node parent, const ExportList& list, std::size_t depth) {
    std::size_t number = 0;
    for (const ExportDocumentListItem& item : list.items) {
      ++number;
      std::string marker = list.ordered ? fmt::format("{}. ", number) : std::string("\u2022 ");
      const std::int32_t indent = docx_indent_for(depth + item.level);
      auto paragraph = new_paragraph(parent, std::nullopt, indent);
      add_running_text(paragraph, marker, item.text, item.images, {depth > 0}, indent);
    }
  }

  void append(pugi::xml_node parent, const ExportCode& code, std::size_t depth) {
    std::string_view rest = code.text;
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      add_run(new_paragraph(parent, "ChatExportCode", docx_indent_for(depth)), line, {});
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  void append(pugi::xml_node parent, const ExportQuote& quote, std::size_t depth) {
    for (const ExportDocumentBlock& inner : quote.blocks) append_block(parent, inner, depth + 1);
  }

  // A quoted table is indented as a whole and shares what is left of the
  // text width; its cells' paragraphs have no indent of their own.
  void append(pugi::xml_node parent, const ExportTable& table, std::size_t depth) {
    const std::int32_t indent = depth > 0 ? docx_indent_for(depth) : 0;
    const std::int32_t table_width = std::max(kDocxTextWidth - indent, kDocxMinColumnWidth);
    std::size_t columns = std::max<std::size_t>(table.headers.size(), 1);
    std::int32_t column_width = std::max(table_width / static_cast<std::int32_t>(std::min<std::size_t>(columns, 8504)),
                                         kDocxMinColumnWidth);
    auto node = parent.append_child("w:tbl");
    auto properties = node.append_child("w:tblPr");
    auto width = properties.append_child("w:tblW");
    width.append_attribute("w:w") = table_width;
    width.append_attribute("w:type") = "dxa";
    set_val(properties.append_child("w:jc"), "left");
    if (indent > 0) {
      auto table_indent = properties.append_child("w:tblInd");
      table_indent.append_attribute("w:w") = indent;
      table_indent.append_attribute("w:type") = "dxa";
    }
    auto borders = properties.append_child("w:tblBorders");
    for (const char* edge : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
      auto border = borders.append_child(edge);
      border.append_attribute("w:val") = "single";
      border.append_attribute("w:sz") = 4;
      border.append_attribute("w:space") = 0;
      border.append_attribute("w:color") = "000000";
    }
    properties.append_child("w:tblLayout").append_attribute("w:type") = "fixed";
    auto grid = node.append_child("w:tblGrid");
    for (std::size_t i = 0; i < columns; ++i) grid.append_child("w:gridCol").append_attribute("w:w") = column_width;

    // A picture in a cell takes the cell's width inside its margins.
    const std::int32_t cell_room = column_width - 2 * kDocxCellMargin;
    auto add_row = [&](const std::vector<ExportRunningText>& cells, bool header) {
      auto row = node.append_child("w:tr");
      for (std::size_t i = 0; i < columns; ++i) {
        auto cell = row.append_child("w:tc");
        auto cell_properties = cell.append_child("w:tcPr");
        auto cell_width = cell_properties.append_child("w:tcW");
        cell_width.append_attribute("w:w") = column_width;
        cell_width.append_attribute("w:type") = "dxa";
        if (header) {
          auto shading = cell_properties.append_child("w:shd");
          shading.append_attribute("w:val") = "clear";
          shading.append_attribute("w:color") = "auto";
          shading.append_attribute("w:fill") = kHeaderFill;
        }
        const ExportRunningText empty;
        const ExportRunningText& content = i < cells.size() ? cells[i] : empty;
        auto paragraph = new_paragraph(cell, std::nullopt, std::nullopt, {.bold_mark = header, .keep_next = header});
        add_running_text(paragraph, {}, content.text, content.images, {depth > 0}, 0, cell_room);
      }
    };
    add_row(table.headers, true);
    for (const auto& row : table.rows) add_row(row, false);
  }

  void append(pugi::xml_node parent, const ExportImage& image, std::size_t depth) {
    std::int32_t indent = docx_indent_for(depth);
    auto paragraph = new_paragraph(parent, std::nullopt, indent);
    std::optional<PngPicture> picture;
    if (image.data) picture = decode_picture_as_png(*image.data);
    if (!picture) {
      std::string_view alt = infra::trim_whitespace(image.alt);
      std::string line = alt.empty() ? fmt::format("Image: {}", image.src) : fmt::format("{} ({})", alt, image.src);
      add_run(paragraph, line, {true});
      return;
    }
    add_picture(paragraph, std::move(*picture), indent);
  }

  // The picture as a drawing run of `paragraph`, scaled to the room beside `indent` in `width`.
  void add_picture(pugi::xml_node paragraph, PngPicture picture, std::int32_t indent,
                   std::int32_t width = kDocxTextWidth) {
    std::size_t number = media_.size() + 1;
    DocxMedia media{fmt::format("rIdImage{}", number), fmt::format("image{}.png", number), std::move(picture.png)};
    PictureExtent extent = docx_picture_extent(picture.width, picture.height, indent, width);
    add_picture_run(paragraph, media, extent, number);
    media_.push_back(std::move(media));
  }

  void add_picture_run(pugi::xml_node paragraph, const DocxMedia& media, PictureExtent extent, std::size_t number) {
    std::string cx = std::to_string(extent.cx);
    std::string cy = std::to_string(extent.cy);
    auto inline_node = paragraph.append_child("w:r").append_child("w:drawing").append_child("wp:inline");
    for (const char* distance : {"distT", "distB", "distL", "distR"}) inline_node.append_attribute(distance) = 0;
    auto size = inline_node.append_child("wp:extent");
    size.append_attribute("cx") = cx.c_str();
    size.append_attribute("cy") = cy.c_str();
    auto properties = inline_node.append_child("wp:docPr");
    properties.append_attribute("id") = static_cast<unsigned long long>(number);
    properties.append_attribute("name") = fmt::format("Picture {}", number).c_str();
    auto data = inline_node.append_child("a:graphic").append_child("a:graphicData");
    data.append_attribute("uri") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    auto pic = data.append_child("pic:pic");
    auto names = pic.append_child("pic:nvPicPr");
    auto name = names.append_child("pic:cNvPr");
    name.append_attribute("id") = static_cast<unsigned long long>(number);
    name.append_attribute("name") = media.file_name.c_str();
    names.append_child("pic:cNvPicPr");
    auto fill = pic.append_child("pic:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = media.relationship_id.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    auto shape = pic.append_child("pic:spPr");
    auto transform = shape.append_child("a:xfrm");
    auto offset = transform.append_child("a:off");
    offset.append_attribute("x") = 0;
    offset.append_attribute("y") = 0;
    auto ext = transform.append_child("a:ext");
    ext.append_attribute("cx") = cx.c_str();
    ext.append_attribute("cy") = cy.c_str();
    auto geometry = shape.append_child("a:prstGeom");
    geometry.append_attribute("prst") = "rect";
    geometry.append_child("a:avLst");
  }

  pugi::xml_document document_;
  pugi::xml_node body_;
  std::vector<DocxMedia> media_;
};

}  // namespace

std::int32_t docx_indent_for(std::size_t level) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (level >= static_cast<std::size_t>(kMax / kDocxIndentStep)) return kMax;
  return static_cast<std::int32_t>(level + 1) * kDocxIndentStep;
}

PictureExtent docx_picture_extent(std::uint32_t width_px, std::uint32_t height_px, std::int32_t indent_twips,
                                  std::int32_t width_twips) {
  std::uint64_t width = std::uint64_t{width_px} * kEmuPerPixel;
  std::uint64_t height = std::uint64_t{height_px} * kEmuPerPixel;
  std::int64_t room = std::max<std::int64_t>(std::int64_t{width_twips} - indent_twips, 1);
  std::uint64_t width_limit = std::min<std::uint64_t>(static_cast<std::uint64_t>(room) * kEmuPerTwip, 4294967295ULL);
  std::uint64_t height_limit = kDocxPictureMaxHeight;
  if (width == 0 || height == 0 || (width <= width_limit && height <= height_limit)) return {width, height};
  if (width * height_limit >= width_limit * height) {
    return {width_limit, std::max<std::uint64_t>(height * width_limit / width, 1)};
  }
  return {std::max<std::uint64_t>(width * height_limit / height, 1), height_limit};
}

DocxParts build_export_docx_parts(const ExportDocument& document) {
  DocxBuilder builder;
  builder.title(document.title);
  for (const ExportDocumentBlock& block : document.blocks) builder.block(block, 0);
  return builder.finish();
}

std::expected<std::string, std::string> build_export_document_docx_bytes(const ExportDocument& document) {
  return pack_docx(build_export_docx_parts(document));
}

std::expected<ExportedDocumentFile, std::string> write_export_document_docx_file(
    const fs::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    const ExportDocument& document) {
  if (auto created = create_export_folder(folder); !created) return std::unexpected(created.error());
  fs::path path = resolve_unique_export_path(folder, export_document_base_name(preferred, title), "docx");
  auto bytes = build_export_document_docx_bytes(document);
  if (!bytes) return std::unexpected(bytes.error());
  // Replaced whole like the text exports, so a failed write leaves no partial file.
  if (auto written = atomic_write_text(path, *bytes); !written) return std::unexpected(written.error());
  return exported_document_file(std::move(path), "chat_document.docx");
}

}  // namespace ostrel::chat_export
