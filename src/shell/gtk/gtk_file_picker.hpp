#pragma once
// The desktop window's file and folder picker: a GTK file chooser shown over
// the main window. The calling thread waits for the answer while the dialog
// runs on the main thread; a stop request closes the dialog.
#include <memory>
#include <stop_token>

#include "runtime/desktop_shell.hpp"
#include "shell/gtk/gtk_window_host.hpp"
#include "shell/main_executor.hpp"

namespace ostrel::shell {

// Closing or cancelling the dialog answers `cancelled`; a stop request answers
// `closed`. Must not be called on the main thread (it would wait on itself).
runtime::PickerAnswer show_gtk_file_picker(MainExecutor& main, std::shared_ptr<GtkWindowHost> windows,
                                           std::string parent_label, const runtime::PickerDialog& dialog,
                                           std::stop_token stop);

// "*.[pP][dD][fF]": a glob that matches the extension in any case.
std::string case_insensitive_extension_glob(std::string_view extension);

}  // namespace ostrel::shell
