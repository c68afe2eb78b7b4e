/*
 * Turns shortcut texts into X11 key grabs on the root window and runs an action when a grabbed key
 * is pressed. `grab` parses the text into a modifier mask and a keycode, grabs that pair once per
 * lock state and stores it with its action. The event filter, installed with the first successful
 * grab, looks up key presses among the stored grabs by the same pair. X errors from grabbing are
 * caught with GDK's error traps, since an untrapped one would end the program.
 */
#include "shell/gtk/gtk_key_grabs.hpp"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <array>
#include <cctype>
#include <optional>

#include <fmt/core.h>

namespace ostrel::shell {

namespace {

// The modifiers that tell shortcuts apart; the filter masks the event state with them, which drops
// Caps Lock, Num Lock and the pointer buttons.
constexpr unsigned kShortcutModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Caps Lock and Num Lock, in each combination, so the shortcut works with either on.
constexpr std::array<unsigned, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::optional<unsigned> modifier_mask(std::string_view name) {
  if (name == "Cmd") return Mod4Mask;
  if (name == "Ctrl") return ControlMask;
  if (name == "Alt") return Mod1Mask;
  if (name == "Shift") return ShiftMask;
  return std::nullopt;
}

// Letters are looked up in lower case, so "K" gives the keyval of "k" and Shift counts only when
// it is named as a modifier. Other keys go by the aliases here, then by GDK's key name ("F5"), and
// a lone character such as "," by its code.
guint keyval_of(std::string_view key) {
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(key[0]))));
  }
  if (key == "Space") return GDK_KEY_space;
  if (key == "Enter") return GDK_KEY_Return;
  if (key == "Backspace") return GDK_KEY_BackSpace;
  if (key == "Escape") return GDK_KEY_Escape;
  if (key == "Tab") return GDK_KEY_Tab;
  if (guint named = gdk_keyval_from_name(std::string(key).c_str()); named != GDK_KEY_VoidSymbol) return named;
  if (key.size() == 1) return gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(key[0])));
  return GDK_KEY_VoidSymbol;
}

// Null without a display or on one that is not X11, where the Xlib calls below cannot be used.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace

GtkKeyGrabs::~GtkKeyGrabs() {
  for (const auto& [shortcut, grab] : grabs_) ungrab(grab);
  // The filter holds a raw pointer to this object, so it must go with it.
  if (filtering_) gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this);
}

std::expected<void, std::string> GtkKeyGrabs::grab(std::string_view shortcut, std::function<void()> on_press) {
  Display* display = x_display();
  if (!display) return std::unexpected(std::string(kNoGlobalShortcutsText));
  if (grabs_.contains(shortcut)) return std::unexpected(fmt::format("Shortcut {} is already registered", shortcut));
  Grab grab;
  std::string_view rest = shortcut;
  // "Ctrl+Alt+T" adds ControlMask, then Mod1Mask, and leaves "T" in `rest`.
  for (auto plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
    auto mask = modifier_mask(rest.substr(0, plus));
    if (!mask) return std::unexpected(fmt::format("Invalid shortcut: {}", shortcut));
    grab.modifiers |= *mask;
    rest.remove_prefix(plus + 1);
  }
  guint keyval = keyval_of(rest);
  // Keycode 0 means that the current keyboard map has no key for the keyval.
  grab.keycode = keyval == GDK_KEY_VoidSymbol ? 0 : XKeysymToKeycode(display, keyval);
  if (grab.keycode == 0) return std::unexpected(fmt::format("Invalid shortcut: {}", shortcut));

  GdkDisplay* gdk_display = gdk_display_get_default();
  Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned locks : kLockVariants) {
    XGrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
  }
  // Another program's grab of the same keys is refused here (BadAccess).
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
    // Some lock variants may have been granted before one was refused, so all four are given back.
    ungrab(grab);
    return std::unexpected(fmt::format("Shortcut {} is held by another application", shortcut));
  }
  if (!filtering_) {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, this);
    filtering_ = true;
  }
  grab.on_press = std::move(on_press);
  grabs_.emplace(std::string(shortcut), std::move(grab));
  return {};
}

void GtkKeyGrabs::release(std::string_view shortcut) {
  auto found = grabs_.find(shortcut);
  if (found == grabs_.end()) return;
  ungrab(found->second);
  grabs_.erase(found);
}

void GtkKeyGrabs::ungrab(const Grab& grab) {
  Display* display = x_display();
  if (!display) return;
  GdkDisplay* gdk_display = gdk_display_get_default();
  Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned locks : kLockVariants) XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | locks, root);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

GdkFilterReturn GtkKeyGrabs::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  auto* self = static_cast<GtkKeyGrabs*>(data);
  unsigned modifiers = event->xkey.state & kShortcutModifiers;
  for (auto& [shortcut, grab] : self->grabs_) {
    if (grab.keycode == event->xkey.keycode && grab.modifiers == modifiers) {
      // A copy: the action may release this very grab.
      auto on_press = grab.on_press;
      if (on_press) on_press();
      // Returns at once, as the action may have changed the map being walked.
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace ostrel::shell
