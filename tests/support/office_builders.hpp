#pragma once
// The three files a model builds through the office tool in the end-to-end
// runs: a workbook with formulas (two of them fail: Data!B2 divides by zero,
// Data!B3 refers to no cell), a document and a deck, each with the builder
// that writes it into the workspace's final folder.
#include <string>
#include <vector>

namespace ostrel::test {

struct OfficeArtifact {
  std::string type, task, file, builder;
};

inline const std::vector<OfficeArtifact>& office_artifacts() {
  static const std::string final_dir = "import os\nfinal = os.environ['OFFICE_FINAL_DIR']\n";
  static const std::vector<OfficeArtifact> artifacts = {
      {"xlsx", "spreadsheets/book", "book.xlsx",
       final_dir + "import openpyxl\nwb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'\n"
                   "ws['A1'] = 4; ws['A2'] = 0\n"
                   "ws['B1'] = '=A1*2'; ws['B2'] = '=A1/A2'; ws['B3'] = '=INDIRECT(\"Z0\")'; ws['B4'] = '=SUM(A1:A2)'\n"
                   "other = wb.create_sheet('Sums'); other['A1'] = '=Data!B1+Data!B4'\n"
                   "wb.save(os.path.join(final, 'book.xlsx'))\n"},
      {"docx", "documents/memo", "memo.docx",
       final_dir + "import docx\nd = docx.Document(); d.add_heading('Memo', 0); d.add_paragraph('Walls hold.')\n"
                   "d.save(os.path.join(final, 'memo.docx'))\n"},
      {"pptx", "presentations/deck", "deck.pptx",
       final_dir + "import pptx\np = pptx.Presentation(); s = p.slides.add_slide(p.slide_layouts[0])\n"
                   "s.shapes.title.text = 'Walls'\np.save(os.path.join(final, 'deck.pptx'))\n"},
  };
  return artifacts;
}

}  // namespace ostrel::test
