/*
 * Answers a file dialog from the first source that applies: a script file named in the
 * environment, a native picker passed in by the caller, or the zenity program when a display is
 * present. The scripted path logs what was asked and uses up one line of the script per dialog.
 * The zenity path builds the arguments, runs the process and translates its exit code and output.
 * Each path reports the same outcomes, so a caller can tell a choice, a cancel, a dialog that
 * ended without an answer and a missing picker apart.
 */
#include "shell/file_picker_standin.hpp"

#include <algorithm>
#include <mutex>
#include <sstream>

#include "infra/files/atomic_file.hpp"
#include "infra/config/environment.hpp"
#include "infra/text/json.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "infra/process/child_environment.hpp"
#include "shell/system_opener.hpp"

namespace ostrel::shell {

using infra::child_process_environment;
namespace {

namespace fs = std::filesystem;
using runtime::PickerAnswer;
using runtime::PickerDialog;
using runtime::PickerOutcome;
using runtime::PickerSelectionMode;

// Separates zenity's selections: a byte no file name holds in practice.
constexpr char kZenitySeparator = '\x1f';

std::string_view mode_text(PickerSelectionMode mode) {
  switch (mode) {
    case PickerSelectionMode::several_files: return "several_files";
    case PickerSelectionMode::several_folders: return "several_folders";
    case PickerSelectionMode::one_file: return "one_file";
  }
  // Reached only by a value outside the enumeration.
  return "one_file";
}

// "scheme:" at the start (letters, digits, "+", "-", "."), as URLs begin.
bool looks_like_url(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(text[0])) return false;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

runtime::DialogSelection selection_from_text(const std::string& text) {
  if (looks_like_url(text)) return runtime::DialogUrl{text};
  return fs::path(text);
}

infra::OrderedJson dialog_to_json(const PickerDialog& dialog) {
  infra::OrderedJson json = infra::OrderedJson::object();
  json["title"] = dialog.title;
  // A path is raw bytes on Linux and need not be UTF-8, which JSON text has to be.
  json["start_dir"] = infra::utf8_sanitize(dialog.start_dir.native());
  if (dialog.filter) {
    json["filter"] = {{"name", dialog.filter->name}, {"extensions", dialog.filter->extensions}};
  } else {
    json["filter"] = nullptr;
  }
  json["mode"] = std::string(mode_text(dialog.mode));
  return json;
}

// The answer when no choice can be read, as distinct from a user's cancel.
PickerAnswer closed() { return PickerAnswer{PickerOutcome::closed, {}}; }

// With a script of ["/tmp/a.pdf"] on one line and "cancel" on the next, the first dialog selects
// the file, the second is cancelled and the third finds no line and is closed.
PickerAnswer scripted_answer(const fs::path& script, const PickerDialog& dialog) {
  static std::mutex script_mutex;
  // Covers reading and rewriting together, so two dialogs in this process cannot take the same
  // line.
  std::lock_guard lock(script_mutex);
  if (auto logged = infra::append_json_line(fs::path(script.native() + ".asked"), dialog_to_json(dialog)); !logged) {
    infra::log_args("WARN", "[picker] Failed to record the scripted dialog: {}", logged.error());
  }
  auto text = infra::read_file_to_string(script);
  if (!text) return closed();
  std::istringstream lines(*text);
  std::string line;
  std::optional<std::string> answer;
  std::string rest;
  while (std::getline(lines, line)) {
    if (!answer) {
      // Blank lines before the answer are dropped from the script for good; those after it are
      // kept.
      if (!infra::trim_whitespace(line).empty()) answer = line;
      continue;
    }
    rest += line + "\n";
  }
  if (!answer) return closed();
  // The line is removed before it is parsed, so a malformed answer costs one dialog and does not
  // block the ones after it. If the rewrite fails the answer is not used.
  if (auto kept = infra::write_file_atomic(script, rest); !kept) return closed();

  auto parsed = infra::json_parse(*answer);
  if (!parsed) return closed();
  if (parsed->is_string() && *parsed == "cancel") return PickerAnswer{PickerOutcome::cancelled, {}};
  if (!parsed->is_array()) return closed();
  PickerAnswer picked{PickerOutcome::selected, {}};
  for (const auto& item : *parsed) {
    // One item that is not a string discards the whole selection.
    if (!item.is_string()) return closed();
    picked.selections.push_back(selection_from_text(item.get<std::string>()));
  }
  return picked;
}

}  // namespace

std::vector<std::string> zenity_picker_arguments(const PickerDialog& dialog) {
  std::vector<std::string> arguments = {"--file-selection", "--title=" + dialog.title};
  // Joining with an empty name adds a trailing slash: "/home/u" becomes "/home/u/", which makes
  // zenity open inside the folder instead of selecting it in its parent.
  if (!dialog.start_dir.empty()) arguments.push_back("--filename=" + (dialog.start_dir / "").native());
  if (dialog.mode == PickerSelectionMode::several_folders) arguments.push_back("--directory");
  if (dialog.mode != PickerSelectionMode::one_file) {
    arguments.push_back("--multiple");
    // zenity's default separator is "|", which a file name may contain.
    arguments.push_back(std::string("--separator=") + kZenitySeparator);
  }
  if (dialog.filter) {
    // A filter "Docs" with pdf and md gives "--file-filter=Docs | *.pdf *.md".
    std::string filter = "--file-filter=" + dialog.filter->name + " |";
    for (const auto& extension : dialog.filter->extensions) filter += " *." + extension;
    arguments.push_back(std::move(filter));
  }
  return arguments;
}

PickerAnswer zenity_picker_answer(const infra::ProcessResult& result) {
  if (result.cancelled || result.timed_out || !result.status.exit_code) return closed();
  // zenity exits with 1 when the user cancels; other nonzero codes count as closed.
  if (*result.status.exit_code == 1) return PickerAnswer{PickerOutcome::cancelled, {}};
  if (*result.status.exit_code != 0) return closed();
  std::string output = result.stdout_text;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  PickerAnswer picked{PickerOutcome::selected, {}};
  std::size_t start = 0;
  while (start < output.size()) {
    // The last piece has no separator after it, so the end falls back to the output's size. "/a",
    // the separator and "/b" give two paths, and empty pieces are skipped.
    std::size_t end = std::min(output.find(kZenitySeparator, start), output.size());
    if (end > start) picked.selections.push_back(fs::path(output.substr(start, end - start)));
    start = end + 1;
  }
  return picked;
}

PickerAnswer show_file_picker(const PickerDialog& dialog, std::stop_token stop, const NativePicker& native) {
  // The script wins over every real picker; an empty variable counts as unset.
  if (auto script = infra::environment_value("OSTREL_PICKER_SCRIPT"); script && !script->empty()) {
    return scripted_answer(*script, dialog);
  }
  if (native) return native(dialog, stop);
  if (!desktop_display_present()) {
    return PickerAnswer{PickerOutcome::unavailable, {},
                        "the core runs without a display (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
  }
  infra::ProcessSpec spec;
  spec.program = "zenity";
  spec.arguments = zenity_picker_arguments(dialog);
  spec.environment = child_process_environment();
  auto result = infra::run_process(spec, stop);
  // No result means zenity never ran, hence "unavailable". A run that went wrong is judged by
  // zenity_picker_answer and comes out as closed.
  if (!result) {
    infra::log_args("INFO", "[picker] No native picker could be shown: {}", result.error());
    return PickerAnswer{PickerOutcome::unavailable, {}, "zenity cannot be started (install the Debian package zenity)"};
  }
  return zenity_picker_answer(*result);
}

}  // namespace ostrel::shell
