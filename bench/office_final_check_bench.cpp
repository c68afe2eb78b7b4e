// The final-file check of a large workbook against its floor, in the same run.
//
// A generated workbook of 20 worksheets holding 200 MB of sheet XML in all
// (deflated), with no formula error value, is checked by
// ensure_native_office_file in a forked child (so its peak memory is its
// own). The floor is Debian's unzip and grep over the same worksheets:
//   unzip -p book.xlsx 'xl/worksheets/*.xml' | grep -c -F -e '#REF!' ... (seven values)
// Goal: ours within 1.5x the floor; our peak resident memory under 64 MB.
// Office writers put a worksheet's XML on one line, so grep sees one line of
// 10 MB per sheet; its time is mostly that.
// Counters: ours_s, floor_s (medians over the rounds), ratio, ours_peak_mb.
//   OSTREL_BENCH_SHEET_MB  megabytes of XML per sheet (default 10)
//   OSTREL_BENCH_ROUNDS    rounds (default 2)
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/zip_archive.hpp"
#include "support/temp_home.hpp"
#include "tools/office/office_checks.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t env_size(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

std::string sheet_xml(std::size_t bytes, int sheet) {
  std::string xml = "<?xml version=\"1.0\"?><worksheet><sheetData>";
  xml.reserve(bytes + 256);
  for (std::size_t row = 1; xml.size() < bytes; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\">";
    for (int col = 0; col < 8; ++col) {
      xml += "<c r=\"" + std::string(1, static_cast<char>('A' + col)) + std::to_string(row) + "\"><v>" +
             std::to_string((row * 7919 + static_cast<std::size_t>(col * 31 + sheet)) % 1000003) + "</v></c>";
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

void write_book_here(const fs::path& path, std::size_t sheet_bytes) {
  auto writer = ostrel::infra::ZipWriter::create(path, std::chrono::system_clock::now());
  if (!writer) throw std::runtime_error(writer.error());
  (void)writer->add_file("[Content_Types].xml", "<Types/>");
  (void)writer->add_file("_rels/.rels", "<Relationships/>");
  (void)writer->add_file("xl/workbook.xml", "<workbook/>");
  for (int sheet = 1; sheet <= 20; ++sheet) {
    auto added = writer->add_file("xl/worksheets/sheet" + std::to_string(sheet) + ".xml", sheet_xml(sheet_bytes, sheet));
    if (!added) throw std::runtime_error(added.error());
  }
  if (auto done = writer->finish(); !done) throw std::runtime_error(done.error());
}

// Written by a forked child, so the sheets' memory never counts in the
// parent that later forks the measured check.
fs::path write_book(const fs::path& dir, std::size_t sheet_bytes) {
  const fs::path path = dir / "book.xlsx";
  pid_t pid = ::fork();
  if (pid == 0) {
    write_book_here(path, sheet_bytes);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("writing the workbook failed");
  return path;
}

// Seconds, and the child's peak resident memory in MB.
std::pair<double, double> time_ours(const fs::path& book) {
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    auto checked = ostrel::tools::ensure_native_office_file(
        book, {.action = "finalize", .type = ostrel::tools::OfficeArtifactType::spreadsheet, .workspace_ref = {}});
    ::_exit(checked ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the check failed the workbook");
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double time_floor(const fs::path& book) {
  const std::string command = "unzip -p '" + book.string() +
                              "' 'xl/worksheets/*.xml' | grep -c -F -e '#REF!' -e '#DIV/0!' -e '#VALUE!' "
                              "-e '#NAME?' -e '#N/A' -e '#NULL!' -e '#NUM!' > /dev/null";
  const auto start = Clock::now();
  (void)std::system(command.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FinalWorkbookCheck(benchmark::State& state) {
  const fs::path dir = ostrel::test::make_temp_dir("ostrel-office-bench-");
  const fs::path book = write_book(dir, env_size("OSTREL_BENCH_SHEET_MB", 10) * 1024 * 1024);
  const std::size_t rounds = std::max<std::size_t>(1, env_size("OSTREL_BENCH_ROUNDS", 2));
  std::vector<double> ours, floor;
  double peak = 0;
  for (auto _ : state) {
    for (std::size_t round = 0; round < rounds; ++round) {
      auto [seconds, mb] = time_ours(book);
      ours.push_back(seconds);
      peak = std::max(peak, mb);
      floor.push_back(time_floor(book));
    }
  }
  state.counters["ours_s"] = median(ours);
  state.counters["floor_s"] = median(floor);
  state.counters["ratio"] = median(ours) / median(floor);
  state.counters["ours_peak_mb"] = peak;
  state.counters["book_mb"] = static_cast<double>(fs::file_size(book)) / 1e6;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_FinalWorkbookCheck)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
