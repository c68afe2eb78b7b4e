#pragma once
// Small Office packages written by the tests: workbooks (xlsx, ods), Word
// documents and presentations, built from their XML parts.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::test {

inline void write_package(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  write_text(path, make_zip(entries));
}

// One cell of an xlsx sheet: its reference, type attribute, style and value
// ("t" empty for a number; "inlineStr" writes `value` as inline text).
struct XlsxCell {
  std::string ref;
  std::string type;
  std::string value;
  int style = 0;
  std::string formula = {};  // written as <f> before the value
};

struct XlsxSheet {
  std::string name;
  std::vector<XlsxCell> cells;
  bool missing_part = false;  // listed in the workbook, but its part is left out
  std::vector<std::string> merges = {};  // merged areas, "B2:D5"
};

inline std::string xlsx_row_number(const std::string& ref) { return ref.substr(ref.find_first_of("0123456789")); }

// Style 1 is a date format (built-in 14); shared strings are given as a list.
inline void write_xlsx(const std::filesystem::path& path, const std::vector<XlsxSheet>& sheets,
                       const std::vector<std::string>& shared_strings = {}) {
  std::string sheet_list, rels;
  std::vector<ZipEntry> entries;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    sheet_list += fmt::format(R"(<sheet name="{}" sheetId="{}" r:id="rId{}"/>)", sheets[i].name, i + 1, i + 1);
    rels += fmt::format(R"(<Relationship Id="rId{}" Type="worksheet" Target="worksheets/sheet{}.xml"/>)", i + 1, i + 1);
    if (sheets[i].missing_part) continue;
    std::string rows, current_row;
    for (const auto& cell : sheets[i].cells) {
      std::string row = xlsx_row_number(cell.ref);
      if (row != current_row) {
        if (!current_row.empty()) rows += "</row>";
        rows += fmt::format(R"(<row r="{}">)", row);
        current_row = row;
      }
      std::string type = cell.type.empty() ? "" : fmt::format(R"( t="{}")", cell.type);
      std::string body = cell.type == "inlineStr" ? fmt::format("<is><t>{}</t></is>", cell.value)
                                                  : fmt::format("<v>{}</v>", cell.value);
      if (!cell.formula.empty()) body = fmt::format("<f>{}</f>", cell.formula) + body;
      rows += fmt::format(R"(<c r="{}"{} s="{}">{}</c>)", cell.ref, type, cell.style, body);
    }
    if (!current_row.empty()) rows += "</row>";
    std::string merges;
    for (const auto& area : sheets[i].merges) merges += fmt::format(R"(<mergeCell ref="{}"/>)", area);
    if (!merges.empty()) merges = fmt::format(R"(<mergeCells count="{}">{}</mergeCells>)", sheets[i].merges.size(), merges);
    entries.push_back({fmt::format("xl/worksheets/sheet{}.xml", i + 1),
                       fmt::format(R"(<?xml version="1.0"?><worksheet xmlns="s"><sheetData>{}</sheetData>{}</worksheet>)", rows, merges)});
  }
  std::string strings;
  for (const auto& text : shared_strings) strings += fmt::format("<si><t>{}</t></si>", text);
  entries.push_back({"xl/workbook.xml",
                     fmt::format(R"(<?xml version="1.0"?><workbook xmlns="s" xmlns:r="r"><sheets>{}</sheets></workbook>)", sheet_list)});
  entries.push_back({"xl/_rels/workbook.xml.rels", fmt::format("<Relationships>{}</Relationships>", rels)});
  entries.push_back({"xl/sharedStrings.xml", fmt::format("<sst>{}</sst>", strings)});
  entries.push_back({"xl/styles.xml",
                     R"(<styleSheet><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)"});
  write_package(path, entries);
}

// A sheet of the given header and data rows, every cell an inline string.
inline XlsxSheet text_sheet(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
  XlsxSheet sheet{name, {}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      sheet.cells.push_back({fmt::format("{}{}", static_cast<char>('A' + c), r + 1), "inlineStr", rows[r][c]});
    }
  }
  return sheet;
}

// A Word document whose word/document.xml body is `body`.
inline void write_docx(const std::filesystem::path& path, const std::string& body) {
  write_package(path, {{"[Content_Types].xml", "<Types/>"},
                       {"word/document.xml",
                        R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w"><w:body>)" + body +
                            "</w:body></w:document>"}});
}

// A presentation with one slide: a title, two bullets, a table and, when
// `with_image`, a picture of ppt/media/image1.png (plus a video file).
inline void write_pptx(const std::filesystem::path& path, bool with_image) {
  std::string picture = with_image ? R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="Chart" descr="Sales chart"/></p:nvPicPr><p:blipFill><a:blip r:embed="rIdImg"/></p:blipFill></p:pic>)"
                                   : "";
  std::string slide =
      R"(<p:sld xmlns:p="p" xmlns:a="a" xmlns:r="r"><p:cSld><p:spTree>)"
      R"(<p:sp><p:nvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>Quarterly results</a:t></a:r></a:p></p:txBody></p:sp>)"
      R"(<p:sp><p:nvSpPr><p:nvPr><p:ph idx="1"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>Revenue up</a:t></a:r></a:p><a:p><a:pPr lvl="1"/><a:r><a:t>in Europe</a:t></a:r></a:p></p:txBody></p:sp>)"
      R"(<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>Region</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>Sales</a:t></a:r></a:p></a:txBody></a:tc></a:tr><a:tr><a:tc><a:txBody><a:p><a:r><a:t>EU</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>12</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>)" +
      picture + "</p:spTree></p:cSld></p:sld>";
  std::vector<ZipEntry> entries{
      {"ppt/presentation.xml",
       R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst></p:presentation>)"},
      {"ppt/_rels/presentation.xml.rels",
       R"(<Relationships><Relationship Id="rId2" Type="slide" Target="slides/slide1.xml"/></Relationships>)"},
      {"ppt/slides/slide1.xml", slide},
      {"ppt/slides/_rels/slide1.xml.rels",
       R"(<Relationships><Relationship Id="rIdImg" Type="image" Target="../media/image1.png"/></Relationships>)"}};
  if (with_image) {
    entries.push_back({"ppt/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels"});
    entries.push_back({"ppt/media/media2.mp4", "video"});
  }
  write_package(path, entries);
}

}  // namespace ostrel::test

namespace ostrel::test {

// A DOCX whose word/document.xml expands to `expanded` bytes of repeated
// markup (a zip bomb), written by hand with zlib so that making it holds
// only the compressed bytes in memory. Whether its header tells the true size
// is the caller's choice: `honest_size` false writes 1 in the size fields, as
// a hostile file may.
inline void write_docx_bomb(const std::filesystem::path& path, std::uint64_t expanded, bool honest_size = true) {
  const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>)";
  std::string block(1 << 20, 'a');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string compressed;
  std::array<unsigned char, 1 << 16> out{};
  uLong crc = crc32(0, nullptr, 0);
  auto feed = [&](std::string_view bytes, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    do {
      z.next_out = out.data();
      z.avail_out = out.size();
      deflate(&z, flush);
      compressed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  std::uint64_t written = head.size();
  while (written < expanded) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), expanded - written));
    feed(std::string_view(block).substr(0, n), Z_NO_FLUSH);
    written += n;
  }
  feed({}, Z_FINISH);
  deflateEnd(&z);

  std::string zip;
  auto u16 = [&](std::uint32_t v) { zip += static_cast<char>(v & 0xff), zip += static_cast<char>((v >> 8) & 0xff); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  const std::string name = "word/document.xml";
  const auto size = static_cast<std::uint32_t>(honest_size ? written : 1);
  auto header = [&](bool central) {
    u32(central ? 0x02014b50 : 0x04034b50);
    if (central) u16(20);
    u16(20), u16(0), u16(8), u16(0), u16(0x21);
    u32(static_cast<std::uint32_t>(crc)), u32(static_cast<std::uint32_t>(compressed.size())), u32(size);
    u16(static_cast<std::uint32_t>(name.size())), u16(0);
    if (central) u16(0), u16(0), u16(0), u32(0), u32(0);
    zip += name;
  };
  header(false);
  zip += compressed;
  const auto central_at = static_cast<std::uint32_t>(zip.size());
  header(true);
  const auto central_size = static_cast<std::uint32_t>(zip.size()) - central_at;
  u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(central_size), u32(central_at), u16(0);
  std::ofstream(path, std::ios::binary) << zip;
}

}  // namespace ostrel::test
