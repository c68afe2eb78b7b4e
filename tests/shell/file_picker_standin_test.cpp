/*
 * Checks how a file dialog request is turned into an answer by one of several sources. A script
 * named in the environment is consulted first, then the window's own picker if one is passed, and
 * without a script, a picker or a display the answer is unavailable. The zenity functions are
 * tested without starting a process: one turns a dialog into arguments, the other turns a finished
 * process result into an outcome. The sources are chosen through environment variables, so a test
 * has to set or clear them before it asks.
 */
#include "shell/file_picker_standin.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using runtime::DialogSelection;
using runtime::DialogUrl;
using runtime::PickerDialog;
using runtime::PickerOutcome;
using runtime::PickerSelectionMode;
using test::read_text;

// The title and start folder are fixed, and the expected log line and argument lists below repeat
// them.
PickerDialog dialog(PickerSelectionMode mode, std::optional<runtime::PickerFilter> filter = std::nullopt) {
  return PickerDialog{"Pick", "/start/here", std::move(filter), mode};
}

TEST(ScriptedPicker, AnswersInOrderAndRecordsEachDialog) {
  test::TempHome home;
  fs::path script = home.path() / "answers.jsonl";
  // Each line answers one dialog. The empty line is not an answer: the second dialog gets
  // "cancel". The last line is not valid JSON and must end its dialog as closed without throwing.
  std::ofstream(script) << R"(["/a/one.txt", "file:///b/two%20words.txt"])" << "\n\n"
                        << R"("cancel")" << "\n"
                        << R"("closed")" << "\n"
                        << "not json\n";
  home.set_env("OSTREL_PICKER_SCRIPT", script.string());

  auto first = shell::show_file_picker(dialog(PickerSelectionMode::several_files, runtime::PickerFilter{"Docs", {"md"}}), {});
  EXPECT_EQ(first.outcome, PickerOutcome::selected);
  // A plain path becomes a path, while a file URL stays a URL with its %20 undecoded.
  EXPECT_EQ(first.selections, (std::vector<DialogSelection>{fs::path("/a/one.txt"), DialogUrl{"file:///b/two%20words.txt"}}));
  EXPECT_EQ(shell::show_file_picker(dialog(PickerSelectionMode::one_file), {}).outcome, PickerOutcome::cancelled);
  EXPECT_EQ(shell::show_file_picker(dialog(PickerSelectionMode::one_file), {}).outcome, PickerOutcome::closed);
  EXPECT_EQ(shell::show_file_picker(dialog(PickerSelectionMode::one_file), {}).outcome, PickerOutcome::closed);
  // Out of answers: the dialog ends without one.
  EXPECT_EQ(shell::show_file_picker(dialog(PickerSelectionMode::several_folders), {}).outcome, PickerOutcome::closed);

  // Every dialog adds one JSON line to a file named after the script with ".asked" appended.
  std::istringstream asked(read_text(script.string() + ".asked"));
  std::string line;
  std::getline(asked, line);
  EXPECT_EQ(line, R"({"title":"Pick","start_dir":"/start/here","filter":{"name":"Docs","extensions":["md"]},"mode":"several_files"})");
  // Starts at one because the first line has already been read. The total of five includes the
  // dialog that met the bad line and the one that found no answers left.
  int count = 1;
  while (std::getline(asked, line)) ++count;
  EXPECT_EQ(count, 5);
}

TEST(ScriptedPicker, NoWayToAskAnswersUnavailableWithTheReason) {
  test::TempHome home;
  // All three are cleared so that the result does not depend on the machine running the test,
  // where a real display could open a dialog.
  home.set_env("OSTREL_PICKER_SCRIPT", "");
  home.set_env("DISPLAY", "");
  home.set_env("WAYLAND_DISPLAY", "");
  auto answer = shell::show_file_picker(dialog(PickerSelectionMode::one_file), {});
  EXPECT_EQ(answer.outcome, PickerOutcome::unavailable);
  EXPECT_EQ(answer.reason, "the core runs without a display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

// The window's own picker is asked when the window runs; canned answers still
// come first, so tests never see a real dialog.
TEST(ScriptedPicker, WindowPickerIsAskedUnlessAScriptAnswers) {
  test::TempHome home;
  std::vector<std::string> asked;
  shell::NativePicker window_picker = [&](const PickerDialog& shown, std::stop_token) {
    asked.push_back(shown.title);
    return runtime::PickerAnswer{PickerOutcome::selected, {fs::path("/from/window")}};
  };
  // Cleared first, since a script would answer before the window's picker is reached.
  home.set_env("OSTREL_PICKER_SCRIPT", "");
  auto answer = shell::show_file_picker(dialog(PickerSelectionMode::one_file), {}, window_picker);
  EXPECT_EQ(answer.selections, (std::vector<DialogSelection>{fs::path("/from/window")}));

  fs::path script = home.path() / "answers.jsonl";
  std::ofstream(script) << R"("cancel")" << "\n";
  home.set_env("OSTREL_PICKER_SCRIPT", script.string());
  EXPECT_EQ(shell::show_file_picker(dialog(PickerSelectionMode::one_file), {}, window_picker).outcome,
            PickerOutcome::cancelled);
  // Two dialogs were shown but only one title was recorded, which proves that the scripted answer
  // did not call the picker as well.
  EXPECT_EQ(asked, std::vector<std::string>{"Pick"});
}

TEST(ZenityPicker, ArgumentsFollowTheDialog) {
  using Args = std::vector<std::string>;
  // A control character separates the paths because ordinary characters, spaces included, can be
  // part of a file name.
  const std::string sep = "--separator=\x1f";
  // The start folder gets a trailing slash so that it is opened as a folder and not taken as a
  // preselected name. The separator is passed only together with --multiple, and each extension
  // becomes a pattern, "zip" giving *.zip.
  EXPECT_EQ(shell::zenity_picker_arguments(
                dialog(PickerSelectionMode::several_files, runtime::PickerFilter{"Skill Packages", {"skill", "zip"}})),
            (Args{"--file-selection", "--title=Pick", "--filename=/start/here/", "--multiple", sep,
                  "--file-filter=Skill Packages | *.skill *.zip"}));
  EXPECT_EQ(shell::zenity_picker_arguments(dialog(PickerSelectionMode::several_folders)),
            (Args{"--file-selection", "--title=Pick", "--filename=/start/here/", "--directory", "--multiple", sep}));
  EXPECT_EQ(shell::zenity_picker_arguments(dialog(PickerSelectionMode::one_file)),
            (Args{"--file-selection", "--title=Pick", "--filename=/start/here/"}));
}

TEST(ZenityPicker, ExitStatusAndOutputGiveTheAnswer) {
  // A missing code stands for a process that ended without an exit status.
  auto result = [](std::optional<int> code, std::string out) {
    infra::ProcessResult r;
    r.status.exit_code = code;
    r.stdout_text = std::move(out);
    return r;
  };
  auto picked = shell::zenity_picker_answer(result(0, "/a b/one\x1f/two\n"));
  EXPECT_EQ(picked.outcome, PickerOutcome::selected);
  // The output is split at the separator and loses its final newline, while the space inside "/a
  // b/one" is kept.
  EXPECT_EQ(picked.selections, (std::vector<DialogSelection>{fs::path("/a b/one"), fs::path("/two")}));
  EXPECT_EQ(shell::zenity_picker_answer(result(1, "")).outcome, PickerOutcome::cancelled);
  // Only 1 means that the user cancelled. Another failing code, or none, counts as closed.
  EXPECT_EQ(shell::zenity_picker_answer(result(5, "")).outcome, PickerOutcome::closed);
  EXPECT_EQ(shell::zenity_picker_answer(result(std::nullopt, "")).outcome, PickerOutcome::closed);
  auto stopped = result(0, "/x\n");
  // The flag outweighs exit code 0 and a printed path, so a stopped dialog never yields a
  // selection.
  stopped.cancelled = true;
  EXPECT_EQ(shell::zenity_picker_answer(stopped).outcome, PickerOutcome::closed);
}

}  // namespace
