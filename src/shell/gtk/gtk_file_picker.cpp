/*
 * Shows a GTK file chooser on the main thread while the calling thread blocks on a one-shot
 * answer. The caller posts the opening of the dialog and waits; the response handler turns the
 * user's choice into an answer, sends it and destroys the dialog. If the wait ends without an
 * answer, a second posted call destroys a dialog that is still open. Both sides share one run
 * object, kept alive by whichever of them finishes last.
 */
#include "shell/gtk/gtk_file_picker.hpp"

#include <chrono>

#include "infra/log/log.hpp"
#include "infra/concurrency/one_shot.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::shell {
namespace {

using runtime::PickerAnswer;
using runtime::PickerDialog;
using runtime::PickerOutcome;
using runtime::PickerSelectionMode;

// A person may leave a dialog open for a long time; only a stop ends the wait.
constexpr auto kNoAnswerLimit = std::chrono::hours(24 * 365);

// Shared by the waiting thread and the dialog; `dialog` is touched on the
// main thread only.
struct PickerRun {
  infra::OneShot<PickerAnswer> answer;
  // Null before the dialog opens and again once it is answered or closed, which tells late calls
  // that nothing is left to do.
  GtkWidget* dialog = nullptr;
};

PickerAnswer answer_of(GtkFileChooser* chooser, int response) {
  if (response != GTK_RESPONSE_ACCEPT) {
    // Cancel, Escape and the window's close button all mean "no choice".
    bool ended_by_user = response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT;
    return PickerAnswer{ended_by_user ? PickerOutcome::cancelled : PickerOutcome::closed, {}};
  }
  PickerAnswer picked{PickerOutcome::selected, {}};
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    auto* file = G_FILE(item->data);
    // A file without a local path is passed on as its URI instead; both strings are allocated for
    // the caller and freed here.
    if (char* path = g_file_get_path(file)) {
      picked.selections.emplace_back(std::filesystem::path(path));
      g_free(path);
    } else if (char* uri = g_file_get_uri(file)) {
      picked.selections.emplace_back(runtime::DialogUrl{uri});
      g_free(uri);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return picked;
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto& run = **static_cast<std::shared_ptr<PickerRun>*>(data);
  if (run.dialog != GTK_WIDGET(dialog)) return;
  run.answer.send(answer_of(GTK_FILE_CHOOSER(dialog), response));
  // Cleared before the destroy, so a close posted after a stop does not destroy the dialog twice.
  run.dialog = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_run(gpointer data, GClosure* /*closure*/) { delete static_cast<std::shared_ptr<PickerRun>*>(data); }

void open_dialog(const std::shared_ptr<PickerRun>& run, GtkWindow* parent, const PickerDialog& request) {
  bool folders = request.mode == PickerSelectionMode::several_folders;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), parent, folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, folders ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.mode != PickerSelectionMode::one_file);
  if (!request.start_dir.empty()) gtk_file_chooser_set_current_folder(chooser, request.start_dir.c_str());
  if (request.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter->name.c_str());
    for (const auto& extension : request.filter->extensions) {
      gtk_file_filter_add_pattern(filter, case_insensitive_extension_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
  run->dialog = dialog;
  // The handler gets its own heap-held shared pointer, which free_run deletes with the connection,
  // so the run outlives a caller that stopped waiting.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new std::shared_ptr<PickerRun>(run), free_run,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

// Letters become two-letter sets, glob signs are escaped and the rest stays: "mp3" gives
// "*.[mM][pP]3".
std::string case_insensitive_extension_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    if (infra::ascii_lower(c) != infra::ascii_upper(c)) {
      glob += '[';
      glob += infra::ascii_lower(c);
      glob += infra::ascii_upper(c);
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      glob += '\\';
      glob += c;
    } else {
      glob += c;
    }
  }
  return glob;
}

PickerAnswer show_gtk_file_picker(MainExecutor& main, std::shared_ptr<GtkWindowHost> windows,
                                  std::string parent_label, const PickerDialog& dialog, std::stop_token stop) {
  // The dialog opens through a call posted to this very thread, so waiting here would keep it from
  // opening.
  if (main.is_main_thread()) {
    infra::log_text("WARN", "[picker] A picker was asked for on the main thread; none is shown");
    return PickerAnswer{PickerOutcome::closed, {}};
  }
  auto run = std::make_shared<PickerRun>();
  // Everything is captured by value, since a stop can let this function return before the posted
  // call runs.
  main.post([run, windows, parent_label, dialog] { open_dialog(run, windows->native_window(parent_label), dialog); });
  auto answer = run->answer.receive(kNoAnswerLimit, stop);
  if (answer) return std::move(*answer);
  // Widgets are touched on the main thread only, so the close is posted; it does nothing if the
  // dialog was answered first.
  main.post([run] {
    if (GtkWidget* open = run->dialog) {
      run->dialog = nullptr;
      gtk_widget_destroy(open);
    }
  });
  return PickerAnswer{PickerOutcome::closed, {}};
}

}  // namespace ostrel::shell
