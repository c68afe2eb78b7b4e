/*
 * Binds the Word, PowerPoint and Excel readers into one record, with the Excel reader fixed to the
 * first 500 data rows of each sheet.
 */
#include "tools/files/office/office_text_readers.hpp"

#include "tools/files/office/docx_reader.hpp"
#include "tools/files/office/excel_window.hpp"
#include "tools/files/office/pptx_reader.hpp"

namespace ostrel::tools {

runtime::OfficeTextReaders office_text_readers() {
  return {.docx = read_docx,
          .pptx = read_pptx,
          .excel_window = [](const std::filesystem::path& path) { return read_excel_window(path, 0, 500); }};
}

}  // namespace ostrel::tools
