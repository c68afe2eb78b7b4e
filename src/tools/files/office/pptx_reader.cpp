/*
 * Reads a presentation by parsing it into slides, rendering them as Markdown without front matter,
 * and wrapping the text in the common whole-text result. Image links are bare file names, the form
 * that rewrite_result_pptx_image_refs later recognizes.
 */
#include "tools/files/office/pptx_reader.hpp"

#include "tools/files/office/pptx_document.hpp"
#include "tools/files/read/whole_text_result.hpp"

namespace ostrel::tools {

std::expected<infra::Json, std::string> read_pptx(const std::filesystem::path& path) {
  auto document = parse_pptx(path);
  if (!document) return std::unexpected("pptx_parse_failed: " + document.error());
  // Rendering the parsed model cannot fail.
  std::string markdown = render_pptx_markdown(*document, {.front_matter = false,
                                                          .list_marker = "-",
                                                          .max_heading_level = 4,
                                                          .image_path_prefix = ""});
  infra::Json result = whole_text_result(path, "pptx", std::move(markdown));
  // Counted from the parsed model, so slides without any blocks are included.
  result["slide_count"] = document->slides.size();
  return result;
}

}  // namespace ostrel::tools
