// Whole reports of a few scripts, byte for byte against the files beside
// them: every word of every list in several cases and neighbours, packed
// lines where words touch or overlap, and the lines of the inspection bench.
// A change to how lines are matched must leave these reports as they are.
// OSTREL_UPDATE_GOLDEN=1 rewrites the expected files after an intended change (review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

fs::path scripts_dir() { return test::source_dir() / "tests" / "tools" / "local_action_review" / "scripts"; }

class ScriptInspectionGolden : public testing::TestWithParam<std::string> {};

TEST_P(ScriptInspectionGolden, TheReportIsTheExpectedOne) {
  const fs::path script = scripts_dir() / GetParam();
  const fs::path expected = scripts_dir() / (GetParam() + ".report.json");
  const auto outcome = inspect_script_for_review(script);
  ASSERT_TRUE(outcome && *outcome) << GetParam();
  const std::string report = (**outcome).dump(1) + "\n";
  if (std::getenv("OSTREL_UPDATE_GOLDEN")) test::write_text(expected, report);
  EXPECT_EQ(report, test::read_text(expected)) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptInspectionGolden,
                         testing::Values("words.py", "words.js", "words.sh", "words.rb", "job.py", "crossing.py"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (auto& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace ostrel::tools
