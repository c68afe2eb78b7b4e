#pragma once
// The native file and folder pickers of the Linux desktop shell. In order:
// the canned answers of a picker script (the setting OSTREL_PICKER_SCRIPT),
// else the desktop window's own picker when the window runs, else `zenity`
// when it is installed and a display is there, else no way to ask, which
// answers as a dialog that ended without an answer.
//
// A picker script is a JSON Lines file, one answer per dialog, taken from the
// top: "cancel", "closed", or an array of selected paths (a text with a URL
// scheme, such as "file:///a%20b", is a URL). Each dialog shown is appended,
// as a JSON line, to the file named like the script with ".asked" added.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "infra/process/process.hpp"
#include "runtime/desktop_shell.hpp"

namespace ostrel::shell {

// A picker of the desktop window: blocks the calling thread until answered.
using NativePicker = std::function<runtime::PickerAnswer(const runtime::PickerDialog&, std::stop_token)>;

runtime::PickerAnswer show_file_picker(const runtime::PickerDialog& dialog, std::stop_token stop,
                                       const NativePicker& native = {});

// The pieces of the zenity picker, for tests.
std::vector<std::string> zenity_picker_arguments(const runtime::PickerDialog& dialog);
runtime::PickerAnswer zenity_picker_answer(const infra::ProcessResult& result);

}  // namespace ostrel::shell
