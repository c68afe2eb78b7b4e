// Global shortcuts as root-window key grabs on a private X server: a faked
// press of the grabbed keys runs the action (also with Num Lock on), other
// keys do not, a released grab no longer answers, and keys another client
// holds are refused. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "shell/gtk/gtk_key_grabs.hpp"
#include "gtk_test_display.hpp"

namespace {

using namespace std::chrono_literals;
using ostrel::shell::GtkKeyGrabs;
using ostrel::test::gtk_available;
using ostrel::test::pump_until;

// A second client of the same X server: it types, and it can hold keys itself.
struct OtherClient {
  Display* display = nullptr;
  ~OtherClient() {
    if (display) XCloseDisplay(display);
  }
  void type(std::initializer_list<KeySym> held, KeySym key) {
    for (KeySym modifier : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, 0);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, 0);
    for (KeySym modifier : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, 0);
    XSync(display, False);
  }
};

class KeyGrabs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_available()) GTEST_SKIP() << "Xvfb is not installed";
    // The private server's DISPLAY is set once GTK is up.
    other.display = XOpenDisplay(nullptr);
    ASSERT_NE(other.display, nullptr);
  }
  OtherClient other;
};

TEST_F(KeyGrabs, APressOfTheGrabbedKeysRunsTheAction) {
  GtkKeyGrabs grabs;
  int presses = 0;
  ASSERT_TRUE(grabs.grab("Ctrl+Alt+K", [&] { ++presses; }));
  other.type({XK_Control_L, XK_Alt_L}, XK_k);
  ASSERT_TRUE(pump_until([&] { return presses == 1; }, 5s));
  // With Num Lock on too.
  other.type({XK_Num_Lock}, XK_Num_Lock);
  other.type({XK_Control_L, XK_Alt_L}, XK_k);
  ASSERT_TRUE(pump_until([&] { return presses == 2; }, 5s));
  other.type({XK_Num_Lock}, XK_Num_Lock);

  ASSERT_TRUE(grabs.grab("Shift+A", [&] { presses += 10; }));
  other.type({XK_Shift_L}, XK_a);
  ASSERT_TRUE(pump_until([&] { return presses == 12; }, 5s));

  grabs.release("Ctrl+Alt+K");
  other.type({XK_Control_L, XK_Alt_L}, XK_k);
  pump_until([] { return false; }, 200ms);
  EXPECT_EQ(presses, 12);
  EXPECT_EQ(grabs.grab("Shift+A", [] {}).error(), "Shortcut Shift+A is already registered");
  EXPECT_EQ(grabs.grab("Ctrl+NoSuchKey", [] {}).error(), "Invalid shortcut: Ctrl+NoSuchKey");
}

TEST_F(KeyGrabs, KeysAnotherClientHoldsAreRefused) {
  Window root = DefaultRootWindow(other.display);
  KeyCode q = XKeysymToKeycode(other.display, XK_q);
  XGrabKey(other.display, q, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other.display, False);
  GtkKeyGrabs grabs;
  EXPECT_EQ(grabs.grab("Ctrl+Alt+Q", [] {}).error(), "Shortcut Ctrl+Alt+Q is held by another application");
  XUngrabKey(other.display, q, ControlMask | Mod1Mask, root);
  XSync(other.display, False);
  EXPECT_TRUE(grabs.grab("Ctrl+Alt+Q", [] {}));
}

}  // namespace
