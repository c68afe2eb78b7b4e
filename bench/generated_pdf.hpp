/*
 * Appends numbered objects to one string, noting the byte offset at which each starts, then writes
 * those offsets out as the cross-reference table. Object numbers come from call order alone, while
 * the references to them are computed by formula, so adding or moving an object means changing
 * both.
 */
#pragma once
// A generated text PDF for the PDF benchmarks: 200 pages of 110 lines in
// Helvetica (about 1.9 MB), written object by object with its
// cross-reference table.
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ostrel::bench_support {

inline constexpr int kPages = 200;
inline constexpr int kLinesPerPage = 110;

inline std::string generated_pdf() {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  std::string kids;
  // Pages take the even numbers from 4 and their contents the odd number after: page index 0 is
  // objects 4 and 5, index 199 is 402 and 403.
  for (int page = 0; page < kPages; ++page) kids += fmt::format("{} 0 R ", 4 + page * 2);
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages));
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int page = 0; page < kPages; ++page) {
    object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                       "/Contents {} 0 R >>",
                       5 + page * 2));
    // The quote operator moves down before it shows text, so 110 lines run from 763.5 to 770 - 110
    // * 6.5 = 55.
    std::string content = "BT /F1 5 Tf 36 770 Td 6.5 TL\n";
    for (int line = 0; line < kLinesPerPage; ++line)
      content += fmt::format("(Page {} line {}: a hinge whose pin is held by a spring clip, and its bearing.) '\n",
                             page + 1, line + 1);
    content += "ET";
    object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // The format wants entries of exactly 20 bytes, hence the padding and the space before the line
  // feed.
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return out;
}

}  // namespace ostrel::bench_support
