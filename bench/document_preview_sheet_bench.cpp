// The preview grid of a spreadsheet sheet (`read_sheet_grid`) beside its
// floor in the same run, `open_workbook` alone of the same file: a sheet of
// 10,000 rows by 200 columns (the grid's window, 2,000,000 numbers, cut to its
// 200,000-cell cap) and one of 100,000 rows by 10 columns. Each iteration times
// both, in turn; the counters are medians over the iterations and the answer's
// compact JSON size. Goal: `ratio` at most 1.3.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "infra/text/json.hpp"
#include "support/update_packages.hpp"
#include "support/text_files.hpp"
#include "tools/files/office/sheet_grid.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One worksheet of `rows` x `columns` numbers.
void write_number_book(const fs::path& path, std::size_t rows, std::size_t columns) {
  std::string sheet = R"(<?xml version="1.0"?><worksheet xmlns="s"><sheetData>)";
  // A starting size only. Cell A1 holding 0 takes 22 bytes and GR10000 holding 1999999 takes 33,
  // so the string can still grow past it.
  sheet.reserve(rows * columns * 24);
  for (std::size_t row = 0; row < rows; ++row) {
    // Row numbers in the sheet's XML start at 1, while the loop counts from 0.
    sheet += fmt::format(R"(<row r="{}">)", row + 1);
    for (std::size_t column = 0; column < columns; ++column) {
      // Each cell gets a value of its own: with 200 columns, row 2 and column 3 (cell D3) hold 2 *
      // 200 + 3 = 403.
      fmt::format_to(std::back_inserter(sheet), R"(<c r="{}"><v>{}</v></c>)", ostrel::tools::a1_reference(row, column),
                     row * columns + column);
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  // The three parts depend on each other's names: the workbook refers to rId1, the relationships
  // file maps rId1 to worksheets/sheet1.xml, and that path, taken from xl/, is the third entry.
  std::vector<ostrel::test::ZipEntry> entries{
      {"xl/workbook.xml", R"(<workbook xmlns="s" xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", std::move(sheet)},
  };
  ostrel::test::write_text(path, ostrel::test::make_zip(entries));
}

// Owns a temporary folder with both workbooks, written once and then only read.
class Books {
 public:
  Books() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-sheet-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    // `folder_` must be set before this, as window() and tall() build their paths from it.
    write_number_book(window(), 10'000, 200);
    write_number_book(tall(), 100'000, 10);
  }
  ~Books() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ec);
  }
  fs::path window() const { return folder_ / "window.xlsx"; }
  fs::path tall() const { return folder_ / "tall.xlsx"; }

 private:
  fs::path folder_;
};

const Books& books() {
  // Made on the first call, which happens while the argument for run() is worked out, so writing
  // the workbooks stays outside the timings.
  static const Books made;
  return made;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's order is kept. For {5, 1, 3, 2, 4} it returns index 2, the
// 3; an even count gives the upper of the two middle values, and an empty list gives 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void run(benchmark::State& state, const fs::path& path) {
  std::vector<double> ours, floor;
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto grid = ostrel::tools::read_sheet_grid(path, "xlsx", 0);
    if (!grid) state.SkipWithError(grid.error().c_str());
    auto json = ostrel::tools::sheet_grid_to_json(*grid);
    // Turning the grid into JSON and dumping it to text happens before the clock is read, so
    // `ours` covers the whole answer, while the floor covers opening the workbook alone.
    answer_bytes = ostrel::infra::json_dump(json).size();
    ours.push_back(millis(Clock::now() - start));

    start = Clock::now();
    auto workbook = ostrel::tools::open_workbook(path);
    if (!workbook) state.SkipWithError(workbook.error().c_str());
    benchmark::DoNotOptimize(workbook);
    // The workbook is still alive when the clock is read, so freeing it is not counted.
    floor.push_back(millis(Clock::now() - start));
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  // The small lower bound keeps the division defined if the floor's median is 0.
  state.counters["ratio"] = median(ours) / std::max(median(floor), 1e-9);
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

void BM_SheetGridWindow10000x200(benchmark::State& state) { run(state, books().window()); }
void BM_SheetGridTall100000x10(benchmark::State& state) { run(state, books().tall()); }
// With five iterations the median is the third fastest, so up to two slow rounds do not move it
// beyond the normal ones.
BENCHMARK(BM_SheetGridWindow10000x200)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SheetGridTall100000x10)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
