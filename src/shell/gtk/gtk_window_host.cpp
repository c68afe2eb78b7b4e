/*
 * Keeps one GTK window with one WebKit view per label and brings calls from other threads to the
 * main thread. Operations such as focus and minimize go through with_window, which uses on_main to
 * run or post the work there, looks the label up in windows_ and turns a missing window into an
 * error. create_window makes a window whose close button just notifies the application;
 * create_webview_window makes one that GTK destroys and whose record then goes too. The records
 * hold pointers to widgets GTK owns, so a record must not be used after its window is destroyed.
 * load_uri sets the origin that on_decide_policy later compares navigations with.
 */
#include "shell/gtk/gtk_window_host.hpp"

#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "infra/config/environment.hpp"
#include "infra/log/log.hpp"
#include "infra/concurrency/one_shot.hpp"
#include "shell/gtk/gtk_file_drop.hpp"
#include "shell/gtk/window_icon.hpp"

namespace ostrel::shell {
namespace {

// Bounds the wait in on_main, so a main thread that is busy or stuck gives a worker an error
// instead of blocking it for good.
constexpr auto kMainThreadAnswerLimit = std::chrono::seconds(10);

// Runs `call` on the main thread and waits for its result; inline when the
// caller already is the main thread.
template <class Result, class Call>
Result on_main(MainExecutor& main, Call call) {
  // Posting from the main thread and then waiting would block the very loop that has to run the
  // task, so the call would end in the timeout below.
  if (main.is_main_thread()) return call();
  auto answer = std::make_shared<infra::OneShot<Result>>();
  // The answer is shared between the waiting caller and the posted task, so a task that finishes
  // late still has a live object to send to.
  main.post([answer, call = std::move(call)] { answer->send(call()); });
  auto result = answer->receive(kMainThreadAnswerLimit);
  // Running out of time does not withdraw the posted task: it may still run later, so this error
  // does not mean that nothing happened. Result must be an expected with a string error for this
  // line to compile, which is why even has_window goes through std::expected.
  if (!result) return std::unexpected(std::string("the main thread did not answer in time"));
  return std::move(*result);
}

// The compiled-in icon; the pixels are static, so the pixbuf borrows them.
void set_default_icon(GtkWindow* window) {
  const auto& pixels = default_window_icon();
  // The pixels are RGBA at 8 bits a channel without padding between rows, so the row stride is 32
  // * 4 = 128 bytes.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                             kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  // The window holds its own reference to the icon, so the one from the constructor is given back
  // here.
  g_object_unref(icon);
}

// Runs when the window is asked to close. Returning TRUE stops GTK's default handling, which would
// destroy the window and leave its record in windows_ pointing at a dead widget.
gboolean on_delete_event(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* on_close = static_cast<std::function<void()>*>(data);
  if (*on_close) (*on_close)();
  return TRUE;  // the application decides when the window goes away
}

// Returning TRUE tells WebKit that the decision was made here; returning FALSE leaves it to
// WebKit's default handling, which is how permitted navigations go ahead.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* policy = static_cast<const GtkWindowHost::ViewPolicy*>(data);
  // Covers links with a new-window target and script calls such as window.open. The decision is
  // ignored whatever the address, even one on the allowed origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    infra::log_text("INFO", "[window] The interface asked for a new window; none is opened");
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes empty text, which has no origin and therefore never matches a
  // non-empty allowed_origin.
  std::string_view target = uri ? uri : "";
  if (policy->allowed_origin.empty() || target == "about:blank" || url_origin(target) == policy->allowed_origin) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  infra::log_text("INFO", "[window] Navigation away from the interface was refused");
  return TRUE;
}

// GDK speaks in application pixels (physical ÷ the monitor's scale); the
// window layer speaks in physical pixels.
Monitor physical_monitor(GdkMonitor* monitor) {
  // At scale 2, a monitor GDK reports as 1920 x 1080 at x = 1920 becomes 3840 x 2160 at x = 3840.
  // Sizes are raised to at least 0 before the cast, since a negative value would turn into a huge
  // unsigned one; positions stay signed because a monitor can lie left of or above the origin.
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{.name = model ? model : "",
                 .width = static_cast<std::uint32_t>(std::max(0, geometry.width * scale)),
                 .height = static_cast<std::uint32_t>(std::max(0, geometry.height * scale)),
                 .x = geometry.x * scale,
                 .y = geometry.y * scale,
                 .work_area_x = work_area.x * scale,
                 .work_area_y = work_area.y * scale,
                 .work_area_width = static_cast<std::uint32_t>(std::max(0, work_area.width * scale)),
                 .work_area_height = static_cast<std::uint32_t>(std::max(0, work_area.height * scale)),
                 .scale_factor = static_cast<double>(scale)};
}

// The monitor a window is on; the window is realized (not shown) first, so a
// hidden window can be laid out before it appears.
GdkMonitor* window_monitor(GtkWindow* window) {
  // Realizing creates the GdkWindow that the monitor lookup needs, and does nothing if it exists
  // already. It also has a lasting effect: apply_overlay_title_bar installs its bar on unrealized
  // windows only, so it has to come before center, set_position or current_monitor.
  gtk_widget_realize(GTK_WIDGET(window));
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return nullptr;
  return gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window)), gdk);
}

// Physical to application pixels, rounding towards negative infinity.
int to_application_pixels(std::int32_t physical, int scale) {
  // floor keeps the rounding direction the same on both sides of zero: at scale 2, 301 gives 150
  // and -301 gives -151, where a plain cast would give -150. The lower bound of 1 rules out
  // dividing by zero.
  return static_cast<int>(std::floor(static_cast<double>(physical) / std::max(scale, 1)));
}

// GLib calls these two when the signal connection goes away, so the heap objects live exactly as
// long as the handlers that read them. Nothing else may delete them.
void free_close_handler(gpointer data, GClosure* /*closure*/) { delete static_cast<std::function<void()>*>(data); }
void free_policy(gpointer data, GClosure* /*closure*/) { delete static_cast<GtkWindowHost::ViewPolicy*>(data); }

}  // namespace

std::string url_origin(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return {};
  auto host_start = scheme_end + 3;
  auto host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  if (host_end == host_start) return {};
  return std::string(url.substr(0, host_end));
}

GtkWindowHost::~GtkWindowHost() {
  // Must be set before the loop: destroying a window runs on_webview_window_destroyed, and without
  // the flag that would erase the entry from windows_ while the loop is standing on it.
  closing_host_ = true;
  for (auto& [label, native] : windows_) gtk_widget_destroy(GTK_WIDGET(native.window));
}

// Builds the parts both kinds of window share and returns them without recording them. The
// toplevel stays hidden, and the caller must connect its own close or destroy handler and put the
// result into windows_.
GtkWindowHost::NativeWindow GtkWindowHost::build_native_window(const std::string& label, const std::string& title,
                                                                int width, int height, int min_width, int min_height) {
  NativeWindow native;
  native.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(native.window, title.c_str());
  gtk_window_set_default_size(native.window, width, height);
  set_default_icon(native.window);

  native.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (infra::environment_value("OSTREL_WEBVIEW_CONSOLE") == "stdout") {
    // The page's console, the engine's security-policy refusals included.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(native.view), TRUE);
  }
  // The record and the signal handler share this one object, so a later load_uri changes what the
  // connected handler allows without reconnecting it.
  native.policy = new ViewPolicy{};
  g_signal_connect_data(native.view, "decide-policy", G_CALLBACK(on_decide_policy), native.policy, free_policy,
                        GConnectFlags(0));
  watch_file_drops(native.view, label, events_);
  // The page area itself has the minimum size, whatever the title bar takes.
  gtk_widget_set_size_request(GTK_WIDGET(native.view), min_width, min_height);
  gtk_container_add(GTK_CONTAINER(native.window), GTK_WIDGET(native.view));
  // Showing the view now does not show the toplevel; it means that showing the toplevel later is
  // enough to make the page appear.
  gtk_widget_show(GTK_WIDGET(native.view));
  return native;
}

void GtkWindowHost::create_window(const std::string& label, const WindowSettings& settings,
                                  std::function<void()> on_close_requested) {
  // A label in use keeps its present window and close handler; the new settings and callback are
  // dropped without an error, unlike in create_webview_window.
  if (windows_.contains(label)) return;
  NativeWindow native = build_native_window(label, settings.title, settings.width, settings.height,
                                            settings.min_width, settings.min_height);
  // Lives on the heap because the signal needs an address that stays the same after this function
  // returns. free_close_handler deletes it.
  native.on_close = new std::function<void()>(std::move(on_close_requested));
  g_signal_connect_data(native.window, "delete-event", G_CALLBACK(on_delete_event), native.on_close,
                        free_close_handler, GConnectFlags(0));
  windows_.emplace(label, native);
}

namespace {

// What the destroy handler needs, held by value because the signal fires long after the creating
// call has returned and its arguments are gone. The host pointer is borrowed.
struct DestroyBinding {
  GtkWindowHost* host;
  std::string label;
  std::function<void()> on_destroyed;
};

void on_webview_window_destroyed(GtkWidget* /*widget*/, gpointer data) {
  auto* binding = static_cast<DestroyBinding*>(data);
  // The record is erased before the callback runs, so on_destroyed already sees the label as free
  // and may create a window under it again. While the host is shutting down, the callback is
  // skipped.
  if (!binding->host->forget_destroyed_window(binding->label)) return;  // the host itself is going away
  if (binding->on_destroyed) binding->on_destroyed();
}

void free_destroy_binding(gpointer data, GClosure* /*closure*/) { delete static_cast<DestroyBinding*>(data); }

}  // namespace

std::expected<void, std::string> GtkWindowHost::create_webview_window(const WebviewWindowSpec& spec,
                                                                      std::function<void()> on_destroyed) {
  // The label check, the building and the recording happen in one main-thread task, so no other
  // main-thread task can take the label in between. The record has to be in windows_ before
  // load_uri, which looks the label up there and silently does nothing if it is missing.
  return on_main<std::expected<void, std::string>>(main_, [&] -> std::expected<void, std::string> {
    if (windows_.contains(spec.label)) return std::unexpected("a window labelled " + spec.label + " already exists");
    auto logical = [](double value) { return static_cast<int>(std::lround(value)); };
    NativeWindow native = build_native_window(spec.label, spec.title, logical(spec.width), logical(spec.height),
                                              logical(spec.min_width), logical(spec.min_height));
    // No delete-event handler: the close button destroys this window.
    g_signal_connect_data(native.window, "destroy", G_CALLBACK(on_webview_window_destroyed),
                          new DestroyBinding{this, spec.label, std::move(on_destroyed)}, free_destroy_binding,
                          GConnectFlags(0));
    windows_.emplace(spec.label, native);
    load_uri(spec.label, spec.url);
    if (spec.visible) gtk_widget_show(GTK_WIDGET(native.window));
    return {};
  });
}

bool GtkWindowHost::forget_destroyed_window(const std::string& label) {
  // False also tells the destroy handler not to notify anyone. The map is left alone here because
  // the destructor is iterating over it.
  if (closing_host_) return false;
  windows_.erase(label);
  return true;
}

void GtkWindowHost::post_to_main(std::function<void()> task) { main_.post(std::move(task)); }

void GtkWindowHost::load_uri(std::string_view label, const std::string& url) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The origin is set before the load starts, because the load itself passes through
  // on_decide_policy and would otherwise be checked against the previous origin.
  it->second.policy->allowed_origin = url_origin(url);
  webkit_web_view_load_uri(it->second.view, url.c_str());
}

// Must run on the main thread, as windows_ has no lock. The map's transparent comparison takes a
// string_view without building a string, and the returned pointer stays valid until that label is
// erased, even if other windows are added.
const GtkWindowHost::NativeWindow* GtkWindowHost::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

// The lookup and the call run in the same main-thread task, so the window cannot vanish between
// them through another task. The reference passed to the call is for use during the call and
// should not be kept. An error from the call, a missing window and a timeout all reach the caller
// as the same string error.
template <class T, class Call>
std::expected<T, std::string> GtkWindowHost::with_window(std::string_view label, Call call) const {
  return on_main<std::expected<T, std::string>>(main_, [&] -> std::expected<T, std::string> {
    const auto* native = find(label);
    if (!native) return std::unexpected(window_not_found_message(label));
    return call(*native);
  });
}

// Unlike the operations built on with_window, this and web_view look the label up on the calling
// thread and do not switch threads. The pointers are borrowed from GTK.
GtkWindow* GtkWindowHost::native_window(std::string_view label) const {
  const auto* native = find(label);
  return native ? native->window : nullptr;
}

WebKitWebView* GtkWindowHost::web_view(std::string_view label) const {
  const auto* native = find(label);
  return native ? native->view : nullptr;
}

bool GtkWindowHost::has_window(std::string_view label) const {
  // A main thread that does not answer in time also counts as no window, because the error is
  // replaced by false.
  return on_main<std::expected<bool, std::string>>(main_, [&] -> std::expected<bool, std::string> {
           return find(label) != nullptr;
         }).value_or(false);
}

std::expected<bool, std::string> GtkWindowHost::is_visible(std::string_view label) const {
  return with_window<bool>(label, [](const NativeWindow& native) -> std::expected<bool, std::string> {
    bool iconified = false;
    // GTK still calls an iconified window visible, so the state is read from the GdkWindow as
    // well. Before the window is realized there is no GdkWindow, and it counts as not iconified.
    if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(native.window))) {
      iconified = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    return gtk_widget_get_visible(GTK_WIDGET(native.window)) && !iconified;
  });
}

std::expected<bool, std::string> GtkWindowHost::is_focused(std::string_view label) const {
  return with_window<bool>(label, [](const NativeWindow& native) -> std::expected<bool, std::string> {
    return gtk_window_is_active(native.window) || gtk_window_has_toplevel_focus(native.window);
  });
}

// GTK has no application-wide show; each window is shown on its own.
std::expected<void, std::string> GtkWindowHost::show_application() { return {}; }

std::expected<void, std::string> GtkWindowHost::show(std::string_view label) {
  return with_window<void>(label, [&](const NativeWindow& native) -> std::expected<void, std::string> {
    // Clearing the iconified state first also covers a window minimized while hidden, which would
    // otherwise come up minimized.
    gtk_window_deiconify(native.window);
    gtk_widget_show(GTK_WIDGET(native.window));
    // Remembered for activate_application, which raises the window shown last. The label may
    // outlive its window; the lookup there then finds nothing and no window is raised.
    activated_label_ = std::string(label);
    return {};
  });
}

bool GtkWindowHost::on_main_thread() const { return main_.is_main_thread(); }

void GtkWindowHost::activate_application() {
  // Raising the last shown window is how a GTK application takes the focus.
  if (const auto* native = find(activated_label_)) gtk_window_present(native->window);
}

// The label is checked before returning, but the raising is always posted, even from the main
// thread. Success therefore means that the request was queued, not that the window is in front.
std::expected<void, std::string> GtkWindowHost::promote_native_window(std::string_view label) {
  if (!has_window(label)) return std::unexpected(window_not_found_message(label));
  main_.post([this, label = std::string(label)] {
    const auto* native = find(label);
    // The window may have been destroyed between the check above and this task, so it is looked up
    // again.
    if (!native) return;
    gtk_window_present(native->window);
    if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(native->window))) {
      gdk_window_raise(gdk);
      gdk_window_focus(gdk, GDK_CURRENT_TIME);
    }
  });
  return {};
}

std::expected<void, std::string> GtkWindowHost::focus(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    gtk_window_present(native.window);
    // Presenting activates the toplevel; the view needs the keyboard focus of its own for key
    // presses to reach the page.
    gtk_widget_grab_focus(GTK_WIDGET(native.view));
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::apply_overlay_title_bar(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    // The interface draws its own title bar with the window buttons, so the
    // window gets an empty title bar of no height: client-side decorations
    // keep the resize edges, and the window's title still names it to the
    // desktop. The page shows through where it has no background of its own.
    if (!gtk_widget_get_realized(GTK_WIDGET(native.window))) {
      // Copied because GTK owns the returned text and replaces it when the title is set again
      // below. GTK returns null for a window without a title, which becomes empty text here.
      std::string title = gtk_window_get_title(native.window) ? gtk_window_get_title(native.window) : "";
      // Never shown: a hidden title bar widget takes no room.
      GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_window_set_titlebar(native.window, bar);
      gtk_widget_hide(bar);
      gtk_window_set_title(native.window, title.c_str());
    }
    // Alpha 0 makes the view's own background fully transparent. This also runs for a window that
    // is already realized, which then keeps whatever title bar it had.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(native.view, &clear);
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::minimize(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    gtk_window_iconify(native.window);
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::toggle_maximize(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    // Maximizing is a request to the window manager that takes effect later, so is_maximized may
    // still report the old state straight after this returns.
    if (gtk_window_is_maximized(native.window)) gtk_window_unmaximize(native.window);
    else gtk_window_maximize(native.window);
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::start_dragging(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    // The press happened in the page and reached us over the bridge, so the
    // move starts from where the pointer is now.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(native.window)));
    // Without a seat there is no pointer to ask for, so both cases end in the same error below.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::unexpected(std::string("no pointer to drag the window with"));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(native.window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
  });
}

std::expected<bool, std::string> GtkWindowHost::is_maximized(std::string_view label) const {
  return with_window<bool>(label, [](const NativeWindow& native) -> std::expected<bool, std::string> {
    return gtk_window_is_maximized(native.window) != FALSE;
  });
}

// The grabs object is created at the first shortcut, on the main thread, and kept for later ones.
// A refused grab comes back as the error of grab itself.
std::expected<void, std::string> GtkWindowHost::grab_shortcut(std::string_view shortcut, std::function<void()> on_press) {
  return on_main<std::expected<void, std::string>>(main_, [&] -> std::expected<void, std::string> {
    if (!key_grabs_) key_grabs_ = std::make_unique<GtkKeyGrabs>();
    return key_grabs_->grab(shortcut, std::move(on_press));
  });
}

// Does nothing when no shortcut was ever grabbed. There is no return value, so a timeout of the
// main thread goes unreported.
void GtkWindowHost::release_shortcut(std::string_view shortcut) {
  (void)on_main<std::expected<void, std::string>>(main_, [&] -> std::expected<void, std::string> {
    if (key_grabs_) key_grabs_->release(shortcut);
    return {};
  });
}

std::expected<bool, std::string> GtkWindowHost::is_minimized(std::string_view label) const {
  return with_window<bool>(label, [](const NativeWindow& native) -> std::expected<bool, std::string> {
    auto* gdk = gtk_widget_get_window(GTK_WIDGET(native.window));
    // A window that was never realized has no GdkWindow and counts as not minimized; is_fullscreen
    // follows the same rule.
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

std::expected<bool, std::string> GtkWindowHost::is_fullscreen(std::string_view label) const {
  return with_window<bool>(label, [](const NativeWindow& native) -> std::expected<bool, std::string> {
    auto* gdk = gtk_widget_get_window(GTK_WIDGET(native.window));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  });
}

std::expected<void, std::string> GtkWindowHost::close(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    // The same delete event the window manager's button sends, delivered from
    // the loop after this call has been answered.
    gtk_window_close(native.window);
    return {};
  });
}

void GtkWindowHost::show_message_dialog(std::string_view parent_label, std::string title, std::string text,
                                        MessageDialogKind kind) {
  // Returns at once and reports nothing back. The texts are moved into the task and the parent is
  // kept as a label rather than a pointer, because the window may be gone by the time the task
  // runs.
  main_.post([this, parent = std::string(parent_label), title = std::move(title), text = std::move(text), kind] {
    const NativeWindow* native = find(parent);
    // Without a parent window the dialog stands alone. The title goes through "%s" because the
    // argument is a printf format, and a title such as "50% done" must be printed as it is.
    GtkWidget* dialog = gtk_message_dialog_new(
        native ? native->window : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        kind == MessageDialogKind::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Not modal to the caller: the answer only closes the dialog.
    g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
    gtk_widget_show(dialog);
  });
}

std::expected<void, std::string> GtkWindowHost::unmaximize(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    gtk_window_unmaximize(native.window);
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::unminimize(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    gtk_window_deiconify(native.window);
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::center(std::string_view label) {
  return with_window<void>(label, [](const NativeWindow& native) -> std::expected<void, std::string> {
    GdkMonitor* monitor = window_monitor(native.window);
    if (!monitor) return std::unexpected(std::string("the window has no monitor"));
    GdkRectangle work_area{};
    gdk_monitor_get_workarea(monitor, &work_area);
    int width = 0, height = 0;
    gtk_window_get_size(native.window, &width, &height);
    // The work area and the window size are both in application pixels, so no scale is applied.
    // For a work area of 1920 x 1053 at (0, 27) and an 800 x 600 window, x is 1120 / 2 = 560 and y
    // is 27 + 453 / 2 = 253. A window larger than the work area gets a negative offset and sticks
    // out on both sides.
    gtk_window_move(native.window, work_area.x + (work_area.width - width) / 2,
                    work_area.y + (work_area.height - height) / 2);
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::set_size(std::string_view label, double width, double height) {
  return with_window<void>(label, [&](const NativeWindow& native) -> std::expected<void, std::string> {
    // GTK requires sides greater than zero, so 0.4, which rounds to 0, becomes 1. The upper bound
    // keeps large values within the range of int.
    auto side = [](double logical) { return static_cast<int>(std::clamp(std::round(logical), 1.0, 1e6)); };
    gtk_window_resize(native.window, side(width), side(height));
    return {};
  });
}

std::expected<void, std::string> GtkWindowHost::set_position(std::string_view label, std::int32_t x, std::int32_t y) {
  return with_window<void>(label, [&](const NativeWindow& native) -> std::expected<void, std::string> {
    GdkMonitor* monitor = window_monitor(native.window);
    // The scale is that of the monitor the window is on at the time of the call, or 1 if there is
    // none.
    int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    gtk_window_move(native.window, to_application_pixels(x, scale), to_application_pixels(y, scale));
    return {};
  });
}

std::expected<std::optional<Monitor>, std::string> GtkWindowHost::current_monitor(std::string_view label) const {
  return with_window<std::optional<Monitor>>(
      label, [](const NativeWindow& native) -> std::expected<std::optional<Monitor>, std::string> {
        GdkMonitor* monitor = window_monitor(native.window);
        // An empty optional is a successful answer meaning no monitor; the error is kept for a
        // missing window or a timeout.
        if (!monitor) return std::nullopt;
        return physical_monitor(monitor);
      });
}

std::expected<std::optional<Monitor>, std::string> GtkWindowHost::primary_monitor() const {
  using Answer = std::expected<std::optional<Monitor>, std::string>;
  // A display without a primary monitor gives an empty optional, while having no display at all is
  // an error.
  return on_main<Answer>(main_, [] -> Answer {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return std::nullopt;
    return physical_monitor(monitor);
  });
}

std::expected<std::optional<Monitor>, std::string> GtkWindowHost::monitor_from_point(PhysicalPoint point) const {
  using Answer = std::expected<std::optional<Monitor>, std::string>;
  return on_main<Answer>(main_, [point] -> Answer {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    // Each monitor has its own scale, so the point is compared in physical
    // pixels rather than handed to GDK, which also answers the nearest one.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      Monitor monitor = physical_monitor(gdk_display_get_monitor(display, i));
      // The difference of two 32-bit coordinates may not fit in 32 bits, so it is taken in 64.
      std::int64_t dx = std::int64_t{point.x} - monitor.x;
      std::int64_t dy = std::int64_t{point.y} - monitor.y;
      // The right and bottom edges are exclusive: on a monitor 1920 wide at x = 0, 1919 is inside
      // and 1920 belongs to a neighbour at x = 1920. A point in a gap between monitors matches
      // none and gives an empty optional.
      if (dx >= 0 && dy >= 0 && dx < std::int64_t{monitor.width} && dy < std::int64_t{monitor.height}) return monitor;
    }
    return std::nullopt;
  });
}

std::expected<PhysicalPoint, std::string> GtkWindowHost::cursor_position() const {
  using Answer = std::expected<PhysicalPoint, std::string>;
  // GDK reports the pointer in application pixels, so the scale of the monitor under it converts
  // the result: (500, 300) at scale 2 becomes (1000, 600).
  return on_main<Answer>(main_, [] -> Answer {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::unexpected(std::string("no pointer"));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPoint{x * scale, y * scale};
  });
}

}  // namespace ostrel::shell
