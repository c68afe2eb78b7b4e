// Excel Binary Workbooks are not read: the reader refuses them with a text that
// names the remedy.
#include "tools/files/office/workbook.hpp"

namespace ostrel::tools {

std::expected<Workbook, std::string> open_xlsb_workbook(const std::filesystem::path&) {
  return std::unexpected(
      std::string("Excel Binary Workbook (xlsb) files cannot be read; save the workbook as xlsx and read that"));
}

}  // namespace ostrel::tools
