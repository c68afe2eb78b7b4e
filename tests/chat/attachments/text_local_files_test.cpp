// Local files the user only typed into the text of a message.
#include "chat/attachments/text_local_files.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

// Paths that a user typed into a message are turned into existing files, first one fragment at a
// time and then out of whole sentences. The fixture lays out a plain file, a file with spaces in
// its folder and its name, and an empty folder, and points HOME at them so that "~" resolves
// there. The sentence search also takes a predicate that may refuse a file, and the last test
// shows how refusals and the limit of eight work together.
class TextLocalFiles : public ::testing::Test {
 protected:
  test::TempHome home;
  // This member must stay below home, whose path it reads while being initialised. Resolving links
  // here lets the expected paths be compared directly with the ones found.
  fs::path dir = fs::canonical(home.path());
  void SetUp() override {
    home.set_env("HOME", dir.string());
    test::write_text(dir / "report.txt", "r");
    test::write_text(dir / "My Docs" / "a b.pdf", "p");
    fs::create_directories(dir / "folder");
  }
  std::vector<fs::path> found_in(const std::string& text) {
    // The predicate accepts every file, so these results depend on the text alone.
    return find_local_files_in_text(text, [](const fs::path&) { return true; });
  }
};

TEST_F(TextLocalFiles, CandidatesLoseSurroundingPunctuationAndMustNameAnAbsoluteRegularFile) {
  const std::string report = (dir / "report.txt").string();
  // A file URL is percent-decoded and may name no host or localhost. Any other host gives nothing,
  // even when the path after it exists.
  struct Case {
    std::string fragment;
    std::optional<fs::path> file;
  } cases[] = {
      {report, dir / "report.txt"},
      {"  \"" + report + "\".  ", dir / "report.txt"},
      {"`" + report + "`？", dir / "report.txt"},
      {"(" + report + ")", std::nullopt},  // an opening bracket is no sentence punctuation
      {report + "。", dir / "report.txt"},
      {"~/report.txt!", dir / "report.txt"},
      {"file://" + report, dir / "report.txt"},
      {"file://localhost" + (dir / "My%20Docs" / "a%20b.pdf").string(), dir / "My Docs" / "a b.pdf"},
      {"file://elsewhere" + report, std::nullopt},
      {(dir / "folder").string(), std::nullopt},
      {(dir / "missing.txt").string(), std::nullopt},
      {"report.txt", std::nullopt},    // relative to nothing the user meant
      {"C:/report.txt", std::nullopt},  // a drive path is no local path here
      {"...", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(existing_file_from_text_local_candidate(c.fragment), c.file) << c.fragment;
}

TEST_F(TextLocalFiles, TheLongestExistingPrefixWinsSoNamesWithSpacesAreFound) {
  const std::string d = dir.string();
  // In "~/My Docs/a b.pdf with the summary please" a space cannot end the path, so shorter and
  // shorter prefixes are tried until "~/My Docs/a b.pdf" names a file. A file mentioned twice is
  // returned twice.
  struct Case {
    std::string text;
    std::vector<fs::path> files;
  } cases[] = {
      {"Please read " + d + "/report.txt.", {dir / "report.txt"}},
      {"Compare ~/My Docs/a b.pdf with the summary please", {dir / "My Docs" / "a b.pdf"}},
      {"files: \"" + d + "/report.txt\",(" + d + "/My Docs/a b.pdf)", {dir / "report.txt", dir / "My Docs" / "a b.pdf"}},
      {"路径：" + d + "/report.txt", {dir / "report.txt"}},
      {d + "/report.txt\n~/report.txt", {dir / "report.txt", dir / "report.txt"}},
      {"see https://example.com" + d + "/report.txt", {}},  // slashes after a scheme start nothing
      {"x" + d + "/report.txt", {}},                        // not at a word boundary
      {"nothing here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found_in(c.text), c.files) << c.text;
}

TEST_F(TextLocalFiles, AtMostEightFilesAreTakenAndRefusedOnesDoNotCount) {
  std::string text;
  // Nine existing files are one more than the limit, and the order in the text decides which one
  // is left out.
  for (int i = 1; i <= 9; ++i) {
    test::write_text(dir / ("f" + std::to_string(i) + ".txt"), "x");
    text += (dir / ("f" + std::to_string(i) + ".txt")).string() + " ";
  }
  auto files = found_in(text);
  ASSERT_EQ(files.size(), 8u);
  EXPECT_EQ(files.back(), dir / "f8.txt");

  // Refusing f1 leaves 9 - 1 = 8 files, so f9 now fits. Had the refused file used up a place, the
  // list would have ended at f8 with seven entries.
  auto without_first = find_local_files_in_text(text, [&](const fs::path& p) { return p != dir / "f1.txt"; });
  ASSERT_EQ(without_first.size(), 8u);
  EXPECT_EQ(without_first.front(), dir / "f2.txt");
  EXPECT_EQ(without_first.back(), dir / "f9.txt");
}

}  // namespace
}  // namespace ostrel::chat
