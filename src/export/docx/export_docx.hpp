#pragma once
// The Word export: an ExportDocument laid out with five paragraph styles,
// indents for nesting, a muted italic for quoted material, tables with a shaded
// header row and pictures scaled to the text width, on A4: a picture alone on
// its line in a paragraph of its own, one inside running text drawn inline in
// its paragraph, list item or heading, one in a table cell inline in the
// cell's paragraph at the cell's width. Texts are written as they stand
// (plain text).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export/docx/docx_package.hpp"
#include "export/export_document.hpp"
#include "export/export_document_writers.hpp"

namespace ostrel::chat_export {

inline constexpr std::int32_t kDocxIndentStep = 720;        // twips per nesting level
inline constexpr std::int32_t kDocxTextWidth = 8504;        // twips
inline constexpr std::int32_t kDocxMinColumnWidth = 1200;   // twips
inline constexpr std::int32_t kDocxCellMargin = 108;        // twips on each side, as Word and LibreOffice lay out
inline constexpr std::uint64_t kDocxPictureMaxHeight = 8351520;  // EMU
inline constexpr std::uint64_t kEmuPerTwip = 635;
inline constexpr std::uint64_t kEmuPerPixel = 9525;

// (level + 1) x 720 twips, saturating.
std::int32_t docx_indent_for(std::size_t level);

struct PictureExtent {
  std::uint64_t cx = 0;
  std::uint64_t cy = 0;
};
// The picture's size in EMU: its natural size, scaled down with its aspect
// kept to the width left beside `indent_twips` in `width_twips` (the text
// width, or a table cell's inside its margins) and the height limit.
PictureExtent docx_picture_extent(std::uint32_t width_px, std::uint32_t height_px, std::int32_t indent_twips,
                                  std::int32_t width_twips = kDocxTextWidth);

// The package's parts: document and styles XML and the pictures as PNG.
DocxParts build_export_docx_parts(const ExportDocument& document);

// The .docx bytes, or the packing error.
std::expected<std::string, std::string> build_export_document_docx_bytes(const ExportDocument& document);

// The document as "<title>.docx" (or the preferred name), "_1", ... in `folder`.
std::expected<ExportedDocumentFile, std::string> write_export_document_docx_file(
    const std::filesystem::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    const ExportDocument& document);

}  // namespace ostrel::chat_export
