#include "shell/gtk/gtk_file_drop.hpp"

#include <vector>

#include "shell/gtk/drop_uris.hpp"

namespace ostrel::shell {
namespace {

// One drag over one view. The web view asks for the drag's data while the
// pointer merely hovers; the URI list it receives tells whether local files
// are being dragged, long before the drop.
struct FileDropWatch {
  std::string label;
  infra::EventEmitter* events = nullptr;
  // Held, so a later drag can never come at the same address.
  GdkDragContext* context = nullptr;
  std::vector<std::string> paths;
  bool entered = false;
  int x = 0;
  int y = 0;

  ~FileDropWatch() { begin(nullptr); }

  void begin(GdkDragContext* drag) {
    if (context == drag) return;
    if (context) g_object_unref(context);
    context = drag ? GDK_DRAG_CONTEXT(g_object_ref(drag)) : nullptr;
    paths.clear();
    entered = false;
  }
  void emit(std::string_view event) const {
    infra::IpcJson payload{{"label", label}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
    events->emit(event, payload);
  }
  void enter_or_move() {
    if (paths.empty()) return;
    emit(entered ? drag_over_event : drag_enter_event);
    entered = true;
  }
};

gboolean on_drag_motion(GtkWidget* /*widget*/, GdkDragContext* drag, gint x, gint y, guint /*time*/, gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  watch->begin(drag);
  watch->x = x;
  watch->y = y;
  watch->enter_or_move();
  return FALSE;  // the web view answers the motion as usual
}

void on_drag_data_received(GtkWidget* /*widget*/, GdkDragContext* drag, gint /*x*/, gint /*y*/,
                           GtkSelectionData* selection, guint /*info*/, guint /*time*/, gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  if (watch->context != drag || !selection) return;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (!uris) return;
  std::vector<std::string> list;
  for (gchar** uri = uris; *uri; ++uri) list.emplace_back(*uri);
  g_strfreev(uris);
  auto paths = local_paths_from_uris(list);
  if (paths.empty()) return;
  watch->paths = std::move(paths);
  watch->enter_or_move();
}

// Also sent just before a drop, so the drop keeps the paths.
void on_drag_leave(GtkWidget* /*widget*/, GdkDragContext* drag, guint /*time*/, gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  if (watch->context != drag || !watch->entered) return;
  watch->entered = false;
  watch->emit(drag_leave_event);
}

gboolean on_drag_drop(GtkWidget* /*widget*/, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  if (watch->context != drag || watch->paths.empty()) {
    watch->begin(nullptr);
    return FALSE;  // not files: the web view drops it
  }
  watch->x = x;
  watch->y = y;
  watch->emit(drag_drop_event);
  // The files go to the page as paths; the web view never sees this drop.
  gtk_drag_finish(drag, TRUE, FALSE, time);
  watch->begin(nullptr);
  return TRUE;
}

void free_watch(gpointer data, GClosure* /*closure*/) { delete static_cast<FileDropWatch*>(data); }

}  // namespace

void watch_file_drops(WebKitWebView* view, std::string label, infra::EventEmitter& events) {
  auto* watch = new FileDropWatch{.label = std::move(label), .events = &events};
  // Connected before the view's own handlers, which run last.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), watch);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), watch);
  // The last connection owns the watch; all go when the view does.
  g_signal_connect_data(view, "drag-drop", G_CALLBACK(on_drag_drop), watch, free_watch, GConnectFlags(0));
}

}  // namespace ostrel::shell
