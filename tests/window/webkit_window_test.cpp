// The real desktop window on a private X server: a conversation saved over
// the bridge by one run is listed by the page the next run shows in WebKitGTK,
// its answer's chart, diagram, molecule and alignment drawn under the content
// policy, with no refusal, script error or failed drawing on the page's
// console; its close button ends the run. The screen is saved as
// webkit_window.png in the build folder. Scheduled tasks fired before the
// window opened, while it is open and at once all run to "completed" in the
// window's page.
// Skipped where Xvfb or a display cannot start.
// Before the X11 headers, whose macros (Success, Status) would break the HTTP library the double uses.
#include "support/llm_double.hpp"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::test::HeadlessApp;

// Checks `done` until it holds or the limit passes (the limit only catches hangs).
template <class Done>
bool wait_until(Done done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string app_log(const fs::path& home) {
  std::ifstream in(home / "Documents" / "Ostrel" / "app.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The console lines the page's engine wrote ("<url>:<line>:<column>: CONSOLE <source> <level> <text>").
std::string console_lines(const std::string& output) {
  std::istringstream in(output);
  std::string lines;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" CONSOLE ") != std::string::npos) lines += line + "\n";
  }
  return lines;
}

// The whole screen; null when it cannot be read.
GdkPixbuf* grab_screen() {
  GdkWindow* root = gdk_get_default_root_window();
  return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

// A page has been drawn once the screen holds more than a handful of colours
// (an unpainted view is one flat colour inside the window's frame).
bool looks_painted(GdkPixbuf* shot) {
  if (!shot || gdk_pixbuf_get_n_channels(shot) < 3) return false;
  const guint8* pixels = gdk_pixbuf_read_pixels(shot);
  int stride = gdk_pixbuf_get_rowstride(shot);
  int channels = gdk_pixbuf_get_n_channels(shot);
  std::vector<guint32> colours;
  for (int y = 0; y < gdk_pixbuf_get_height(shot); y += 4) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); x += 4) {
      const guint8* p = pixels + y * stride + x * channels;
      guint32 colour = (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
      if (std::find(colours.begin(), colours.end(), colour) == colours.end()) colours.push_back(colour);
      if (colours.size() > 16) return true;
    }
  }
  return false;
}

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
  if (!a || !b || gdk_pixbuf_get_byte_length(a) != gdk_pixbuf_get_byte_length(b)) return false;
  return std::equal(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(a) + gdk_pixbuf_get_byte_length(a),
                    gdk_pixbuf_read_pixels(b));
}

// Processes that carry the run's bridge token in their environment: the
// program and every helper process its window started.
std::vector<std::string> processes_with(const std::string& token) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("OSTREL_BRIDGE_TOKEN=" + token) != std::string::npos) found.push_back(entry.path().filename());
  }
  return found;
}

// Moves every top-level window of the display to the screen's top and makes
// it `height` pixels high. Without a window manager nothing else places or
// sizes them, so the request holds.
void make_top_level_windows_taller(int height) {
  Display* display = gdk_x11_get_default_xdisplay();
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable && attributes.width > 200) {
      XMoveResizeWindow(display, children[i], attributes.x, 0, static_cast<unsigned int>(attributes.width),
                        static_cast<unsigned int>(height));
    }
  }
  if (children) XFree(children);
  XFlush(display);
}

struct XGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const XGeometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const XGeometry& g) {
  return out << g.width << " x " << g.height << " at (" << g.x << ", " << g.y << ")";
}

// The shown top-level window of the display as the X server has it (no
// window manager: its position is the one the program asked for).
std::optional<XGeometry> shown_window_geometry(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<XGeometry> found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width > 200) {
      found = XGeometry{a.x, a.y, a.width, a.height};
    }
  }
  if (children) XFree(children);
  return found;
}

struct PlacementCase {
  const char* screen;
  std::map<std::string, std::string> env;
  XGeometry expected;
};

// The window's page area: once its title bar is drawn by the client, a
// non-composited GTK window keeps a border of equal width on every side
// around the size and place it was given.
XGeometry without_border(XGeometry window, int expected_width) {
  int border = (window.width - expected_width) / 2;
  return {window.x + border, window.y + border, window.width - 2 * border, window.height - 2 * border};
}

// A window that XQueryTree listed can be gone by the time its attributes are
// asked for; Xlib's default handler would end the test program for that, so
// the query then simply finds no attributes.
int ignore_vanished_window(Display*, XErrorEvent*) { return 0; }

TEST(WebKitWindow, MainWindowIsSizedAndCentredInPhysicalPixels) {
  auto* const previous_handler = XSetErrorHandler(ignore_vanished_window);
  const PlacementCase cases[] = {
      {"1920x1080x24", {}, {460, 227, 1000, 625}},
      // GDK's application pixels are half the physical ones here; GTK places
      // a window on whole application pixels, so 275 becomes 274.
      {"2880x1800x24", {{"GDK_SCALE", "2"}}, {440, 274, 2000, 1250}},
  };
  for (const auto& c : cases) {
    auto xvfb = ostrel::test::XvfbServer::start(c.screen);
    if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
    Display* display = XOpenDisplay(xvfb->display().c_str());
    if (!display) GTEST_SKIP() << "no display answers on " << xvfb->display();

    HeadlessApp::Options options;
    options.window = true;
    options.extra_env = {{"DISPLAY", xvfb->display()}, {"OSTREL_LOG_PROFILE", "debug"}, {"GSETTINGS_BACKEND", "memory"}};
    options.extra_env.insert(c.env.begin(), c.env.end());
    HeadlessApp app(options);
    std::optional<XGeometry> geometry;
    bool placed = wait_until(
        [&] {
          geometry = shown_window_geometry(display);
          return geometry && without_border(*geometry, c.expected.width) == c.expected;
        },
        60s);
    EXPECT_TRUE(placed) << c.screen << ": " << (geometry ? ::testing::PrintToString(*geometry) : "no window");
    auto log = app_log(app.home());
    EXPECT_NE(log.find(R"("event":"window.layout")"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("reason":"run_ready")"), std::string::npos) << log;
    XCloseDisplay(display);
  }
  XSetErrorHandler(previous_handler);
}

TEST(WebKitWindow, ShowsTheSavedConversationUnderTheContentPolicy) {
  // Tall enough to show the whole seeded answer with its four drawings.
  auto xvfb = ostrel::test::XvfbServer::start("1280x1400x24");
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display answers on " << xvfb->display();

  auto home = ostrel::test::make_temp_dir("ostrel-webkit-window-");
  fs::create_directories(home / ".config" / "gtk-3.0");
  std::ofstream(home / ".config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
  const std::string title = "Quarterly figures review";
  const std::string answer = R"(Revenue grew by **12%**.

```echarts
{"title":{"text":"Revenue by quarter"},"xAxis":{"type":"category","data":["Q1","Q2","Q3","Q4"]},"yAxis":{"type":"value"},"series":[{"type":"bar","data":[120,150,135,168]}]}
```

```mermaid
graph LR
  Draft --> Review --> Publish
```

```smiles
CC(=O)Oc1ccccc1C(=O)O
```

```fasta
>sp|P69905|HBA_HUMAN
MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHV
>sp|P01942|HBA_MOUSE
MVLSGEDKSNIKAAWGKIGGHGAEYGAEALERMFASFPTTKTYFPHFDVSHGSAQVKGHGKKVADALASAAGHL
```)";
  {
    HeadlessApp::Options options;
    options.home = home;
    HeadlessApp seeding(options);
    ostrel::test::BridgeClient client(seeding.port());
    client.send_token(seeding.token());
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    ostrel::infra::OrderedJson session = {
        {"id", "seeded-1"},
        {"title", title},
        {"createdAt", now},
        {"updatedAt", now},
        {"messages",
         {{{"role", "user"}, {"content", "How did the quarter go?"}},
          {{"role", "assistant"}, {"content", answer}}}}};
    auto saved = client.call("save_chat_session", {{"request", {{"session", session}}}});
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_EQ(seeding.terminate(), 0) << seeding.stderr_text();
  }

  std::string token;
  {
    HeadlessApp::Options options;
    options.home = home;
    options.window = true;
    options.extra_env = {{"DISPLAY", xvfb->display()},
                         {"OSTREL_LOG_PROFILE", "debug"},
                         {"OSTREL_WEBVIEW_CONSOLE", "stdout"},
                         {"GSETTINGS_BACKEND", "memory"}};
    HeadlessApp app(options);
    token = app.token();
    ASSERT_EQ(app.stderr_text().find("starting headless"), std::string::npos) << app.stderr_text();

    // The page in the window connected with its token, read the policy-bound
    // script and asked the core for the conversations, then for the list's first one.
    auto answered = [&](const std::string& command) {
      return app_log(home).find("[bridge] window main " + command + ": answered") != std::string::npos;
    };
    ASSERT_TRUE(wait_until([&] { return answered("list_chat_sessions") && answered("get_chat_session"); }, 120s))
        << app_log(home) << app.stdout_text() << app.stderr_text();
    EXPECT_NE(app_log(home).find("[bridge] window main connected"), std::string::npos);
    make_top_level_windows_taller(1360);

    // The screen once the page has been drawn and has stopped changing for a
    // second (the caret does not blink: see the home's GTK settings). A page
    // that never rests is still saved as it was last seen.
    GdkPixbuf* previous = nullptr;
    GdkPixbuf* current = nullptr;
    int unchanged = 0;
    wait_until(
        [&] {
          if (previous) g_object_unref(previous);
          previous = current;
          current = grab_screen();
          unchanged = looks_painted(current) && same_pixels(previous, current) ? unchanged + 1 : 0;
          return unchanged >= 10;
        },
        60s);
    ASSERT_TRUE(current);
    EXPECT_TRUE(looks_painted(current)) << "the window shows no drawn page";
    fs::path shot = ::ostrel::test::build_dir() / "webkit_window.png";
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(current, shot.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
    if (error) g_error_free(error);
    if (previous) g_object_unref(previous);
    g_object_unref(current);

    auto console = console_lines(app.stdout_text());
    for (const char* refused : {"Content Security Policy", "Refused to", " ERROR ", "Failed to render"}) {
      EXPECT_EQ(console.find(refused), std::string::npos) << console;
    }
    // The title bar's close button ends the run as the window manager's does.
    ostrel::test::BridgeClient client(app.port());
    client.send_token(app.token());
    client.send_call("plugin:window|close", ostrel::infra::OrderedJson::object());
    EXPECT_EQ(app.wait_for_exit(60s), 0) << app.stderr_text();
  }

  // The window's helper processes end with the program.
  EXPECT_TRUE(wait_until([&] { return processes_with(token).empty(); }, 60s));
  fs::remove_all(home);
}

// The top-level X window whose title is `title`; none when it is not there.
std::optional<Window> window_titled(Display* display, const std::string& title) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(display, children[i], &name) && name && title == name &&
        XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) {
      found = children[i];
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// A preview window opens beside the main one, placed by the layout, and its
// close button ends its session without an error.
TEST(WebKitWindow, APreviewWindowOpensPlacedAndClosesCleanly) {
  auto xvfb = ostrel::test::XvfbServer::start("1920x1080x24");
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
  Display* display = XOpenDisplay(xvfb->display().c_str());
  if (!display) GTEST_SKIP() << "no display answers on " << xvfb->display();
  HeadlessApp::Options options;
  options.window = true;
  options.extra_env = {{"DISPLAY", xvfb->display()}, {"OSTREL_LOG_PROFILE", "debug"}, {"GSETTINGS_BACKEND", "memory"}};
  HeadlessApp app(options);
  fs::path pdf = app.home() / "report.pdf";
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.7\n";

  ostrel::test::BridgeClient client(app.port());
  client.send_token(app.token());
  auto opened = client.call("open_document_preview", {{"path", pdf.string()}});
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_EQ(opened.value["kind"], "preview_window");
  std::string id = opened.value["documentId"];
  ASSERT_TRUE(wait_until([&] { return window_titled(display, "report.pdf").has_value(); }, 60s))
      << "the preview window is shown";
  EXPECT_TRUE(window_titled(display, "Ostrel Desktop")) << "beside the main window";
  EXPECT_TRUE(wait_until(
      [&] {
        auto log = app_log(app.home());
        return log.find(R"("reason":"document_preview_new")") != std::string::npos &&
               log.find(R"("status":"ok")") != std::string::npos;
      },
      60s))
      << app_log(app.home());

  // The window manager's close button: WM_DELETE_WINDOW.
  Window preview = *window_titled(display, "report.pdf");
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = preview;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, preview, False, NoEventMask, &close);
  XFlush(display);
  EXPECT_TRUE(wait_until(
      [&] {
        return client.call("get_document_preview_descriptor", {{"documentId", id}}).error ==
               "Document preview session not found";
      },
      60s));
  EXPECT_FALSE(window_titled(display, "report.pdf"));
  EXPECT_EQ(app_log(app.home()).find("[ERROR]"), std::string::npos) << app_log(app.home());
  XCloseDisplay(display);
}

TEST(WebKitWindow, TheStoredShortcutIsGrabbedAtStartAndItsPressReachesThePage) {
  auto xvfb = ostrel::test::XvfbServer::start("1920x1080x24");
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
  Display* display = XOpenDisplay(xvfb->display().c_str());
  if (!display) GTEST_SKIP() << "no display answers on " << xvfb->display();
  ostrel::test::TempHome temp;
  const fs::path& home = temp.path();
  {
    HeadlessApp::Options options;
    options.home = home;
    HeadlessApp saving(options);
    ostrel::test::BridgeClient client(saving.port());
    client.send_token(saving.token());
    auto saved = client.call("save_global_shortcut", {{"shortcut", "Ctrl+Alt+K"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_EQ(saving.terminate(), 0) << saving.stderr_text();
  }
  HeadlessApp::Options options;
  options.home = home;
  options.window = true;
  options.extra_env = {{"DISPLAY", xvfb->display()}, {"OSTREL_LOG_PROFILE", "debug"}, {"GSETTINGS_BACKEND", "memory"}};
  HeadlessApp app(options);
  ostrel::test::BridgeClient client(app.port());
  client.send_token(app.token());
  // The page read the stored shortcut and registered it: the keys are grabbed on the root window.
  ASSERT_TRUE(wait_until(
      [&] {
        auto registered = client.call("plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+Alt+K"}});
        return registered.ok && registered.value == true;
      },
      120s))
      << app_log(home);
  auto answered = [&](const std::string& command) {
    auto log = app_log(home);
    std::size_t count = 0;
    for (auto at = log.find("[bridge] window main " + command + ": answered"); at != std::string::npos;
         at = log.find("[bridge] window main " + command + ": answered", at + 1)) {
      ++count;
    }
    return count;
  };
  auto handled = [&] { return answered("plugin:window|minimize") + answered("force_unminimize_window"); };
  const std::size_t before = handled();
  // The press as another program's keyboard makes it.
  auto type = [&] {
    for (KeySym key : {XK_Control_L, XK_Alt_L, XK_k}) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
    for (KeySym key : {XK_k, XK_Alt_L, XK_Control_L}) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, 0);
    XSync(display, False);
  };
  type();
  // The page asked the window's state and then minimised it or brought it forward. (Without a
  // window manager on this server the window is never iconified, so its state is not checked.)
  EXPECT_TRUE(wait_until([&] { return handled() == before + 1; }, 60s)) << app_log(home);
  EXPECT_GE(answered("plugin:window|is_minimized"), 1u);
  type();
  EXPECT_TRUE(wait_until([&] { return handled() == before + 2; }, 60s)) << app_log(home);
  XCloseDisplay(display);
}

}  // namespace

namespace {

std::string rfc3339_in(std::chrono::milliseconds ahead) {
  auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + ahead);
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

ostrel::infra::OrderedJson one_time_task(const std::string& name, const std::string& due) {
  return {{"request",
           {{"name", name},
            {"prompt", "Say hello for " + name},
            {"schedule", {{"kind", "daily"}, {"hour", 9}, {"minute", 0}}},
            {"enabled", true},
            {"one_time_at", due}}}};
}

std::string last_run_status(ostrel::test::BridgeClient& client, const std::string& id) {
  auto listed = client.call("scheduler_list_tasks");
  if (!listed.ok) return "list failed: " + listed.error;
  for (const auto& task : listed.value)
    if (task["id"] == id) return task.value("last_run_status", std::string());
  return "missing";
}

}  // namespace

TEST(WebKitWindow, ScheduledTasksRunToCompletedInTheWindowsPage) {
  auto xvfb = ostrel::test::XvfbServer::start("1280x800x24");
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
  Display* display = XOpenDisplay(xvfb->display().c_str());
  if (!display) GTEST_SKIP() << "no display answers on " << xvfb->display();
  XCloseDisplay(display);

  ostrel::test::LlmDouble model;
  for (int i = 0; i < 12; ++i) {
    model.enqueue(ostrel::test::LlmRoute::openai_chat_completions,
                  ostrel::test::sse_response({ostrel::test::openai_text_frame("Hello from the window."),
                                              ostrel::test::openai_finish_frame("stop"), ostrel::test::sse_done()}));
  }
  const std::map<std::string, std::string> model_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                        {"LLM_API_KEY", "test-key"},
                                                        {"LLM_CHAT_PROVIDER", "openai"},
                                                        {"LLM_CHAT_MODEL", "gpt-test"},
                                                        // The core's timer looks every 3 s instead of every 30 s.
                                                        {"OSTREL_TEST_TIME_SCALE", "0.1"}};
  auto home = ostrel::test::make_temp_dir("ostrel-webkit-scheduled-");

  // A one-time task that comes due while the program is not running.
  std::string early_id;
  std::string early_due;
  {
    HeadlessApp::Options options;
    options.home = home;
    options.extra_env = model_env;
    HeadlessApp seeding(options);
    ostrel::test::BridgeClient client(seeding.port());
    client.send_token(seeding.token());
    early_due = rfc3339_in(2s);
    auto created = client.call("scheduler_create_task", one_time_task("Early", early_due));
    ASSERT_TRUE(created.ok) << created.error;
    early_id = created.value["id"];
    ASSERT_EQ(seeding.terminate(), 0) << seeding.stderr_text();
  }
  ASSERT_TRUE(wait_until([&] { return rfc3339_in(0ms) > early_due; }, 30s));

  HeadlessApp::Options options;
  options.home = home;
  options.window = true;
  options.extra_env = model_env;
  options.extra_env.insert({{"DISPLAY", xvfb->display()}, {"OSTREL_LOG_PROFILE", "debug"}, {"GSETTINGS_BACKEND", "memory"}});
  HeadlessApp app(options);
  ostrel::test::BridgeClient client(app.port());
  client.send_token(app.token());
  auto answered = [&](const std::string& command) {
    return app_log(home).find("[bridge] window main " + command + ": answered") != std::string::npos;
  };

  // Fired at start-up, before the page connected: the page finds it in the pending list.
  EXPECT_TRUE(wait_until([&] { return last_run_status(client, early_id) == "completed"; }, 120s))
      << last_run_status(client, early_id) << "\n" << app_log(home);
  EXPECT_TRUE(answered("scheduler_list_pending_triggers") && answered("scheduler_ack_trigger") && answered("start_chat"))
      << app_log(home);

  // Comes due while the window is open.
  auto late = client.call("scheduler_create_task", one_time_task("Late", rfc3339_in(3s)));
  ASSERT_TRUE(late.ok) << late.error;
  const std::string late_id = late.value["id"];
  EXPECT_TRUE(wait_until([&] { return last_run_status(client, late_id) == "completed"; }, 120s))
      << last_run_status(client, late_id) << "\n" << app_log(home);

  // Run at once, as the drawer's "Run now" asks.
  auto daily = client.call("scheduler_create_task",
                           {{"request",
                             {{"name", "Daily"},
                              {"prompt", "Say hello daily"},
                              {"schedule", {{"kind", "daily"}, {"hour", 9}, {"minute", 0}}},
                              {"enabled", true}}}});
  ASSERT_TRUE(daily.ok) << daily.error;
  const std::string daily_id = daily.value["id"];
  auto fired = client.call("scheduler_run_now", {{"taskId", daily_id}});
  ASSERT_TRUE(fired.ok) << fired.error;
  ASSERT_FALSE(fired.value.is_null());
  EXPECT_TRUE(wait_until([&] { return last_run_status(client, daily_id) == "completed"; }, 120s))
      << last_run_status(client, daily_id) << "\n" << app_log(home);

  auto stored = client.call("get_chat_session", {{"sessionId", "scheduled::" + daily_id}});
  ASSERT_TRUE(stored.ok) << stored.error;
  EXPECT_EQ(stored.value["title"], "Scheduler - Daily");
  auto pending = client.call("scheduler_list_pending_triggers");
  ASSERT_TRUE(pending.ok) << pending.error;
  EXPECT_TRUE(pending.value.empty()) << pending.value.dump();

  client.send_call("plugin:window|close", ostrel::infra::OrderedJson::object());
  EXPECT_EQ(app.wait_for_exit(60s), 0) << app.stderr_text();
  fs::remove_all(home);
}
