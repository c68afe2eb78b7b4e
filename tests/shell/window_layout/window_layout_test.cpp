// The window layout against the headless window layer: sizes, monitor choice,
// the calls made on the window and the "window.layout" events.
#include "shell/window_layout/window_layout.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "infra/log/log.hpp"
#include "main/startup_test_support.hpp"
#include "support/temp_home.hpp"

namespace {

using ostrel::infra::Json;
using ostrel::shell::LogicalSize;
using ostrel::shell::Monitor;
using ostrel::shell::PhysicalPoint;

// Checks how a window's size and place are worked out from a monitor's work area, and in which
// order the layout calls the window layer. Target sizes are logical, while work areas, outer sizes
// and positions are physical, so the scale factor links the two. A layout picks a monitor, leaves
// the maximised and minimised states, sets a size if needed, logs the geometry and then sets the
// position; centring is the fallback. The tests read the outcome from the host's recorded calls
// and from the log in a temporary home, and they make the layer fail by naming an operation.
constexpr const char* kPreview = "document-preview-1";

// The monitor's full area and its work area are the same here, so a y of 25 moves both. All sides
// are physical pixels, whatever the scale.
Monitor work_area(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1.0) {
  return Monitor{.name = "screen",
                 .width = width,
                 .height = height,
                 .x = x,
                 .y = y,
                 .work_area_x = x,
                 .work_area_y = y,
                 .work_area_width = width,
                 .work_area_height = height,
                 .scale_factor = scale};
}

// A debug-profile log (where "window.layout" is written) and a headless
// desktop with the windows "main" and one preview window.
class WindowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile has to be in the environment before the log state is reset, so that logging
    // starts afresh with it and not with what an earlier test left.
    home.set_env("OSTREL_LOG_PROFILE", "debug");
    ostrel::infra::reset_log_state_for_tests();
    executor.bind_to_current_thread();
    host.add_window("main");
    host.add_window(kPreview);
  }
  // Runs before the members are destroyed, so the log state is dropped while the temporary home
  // still exists.
  void TearDown() override { ostrel::infra::reset_log_state_for_tests(); }

  // Reads the whole log again on each call, so the result holds every layout event since the test
  // began, oldest first.
  std::vector<ostrel::test::LogLine> layout_events() const {
    std::vector<ostrel::test::LogLine> out;
    for (auto& line : ostrel::test::read_log(home.user_data_root() / "app.log")) {
      if (line.event_name() == "window.layout") out.push_back(line);
    }
    return out;
  }
  // The monitor the layout chose, as its event tells.
  std::int32_t chosen_work_area_x() const {
    auto events = layout_events();
    // back() on an empty vector is undefined. -1 matches none of the work areas used with this
    // helper, so a missing event fails the comparison.
    if (events.empty()) return -1;
    return events.back().fields()["work_area_x"].get<std::int32_t>();
  }

  ostrel::test::TempHome home;
  ostrel::shell::MainExecutor executor;
  ostrel::shell::HeadlessWindowHost host{executor};
};

struct TargetCase {
  const char* name;
  bool is_preview;
  LogicalSize available;
  LogicalSize expected;
};

TEST(WindowLayoutTargetSize, FollowsTheProfileTheShareAndTheCandidates) {
  // The size is a share of the area, held between a minimum and a maximum, and the first candidate
  // that fits wins. For the preview, 72 per cent of 1280 x 800 is 921.6 x 576, hence 922 x 576. At
  // 960 x 600 the share would be 691 x 432, so the minimum 864 x 540 applies. An area of 800 x 600
  // is too narrow for 864, which leaves the 4:3 size 720 x 540. For main, 980 wide at 16:10 gives
  // a height of 612.5, hence 613.
  const TargetCase cases[] = {
      {"preview, the default area: the minimum at 16:10", true, {960, 600}, {864, 540}},
      {"preview, roomy: the first maximum", true, {1440, 900}, {960, 600}},
      {"preview, 72 per cent at 16:10", true, {1280, 800}, {922, 576}},
      {"preview, taller than wide enough", true, {1000, 700}, {864, 540}},
      {"preview, only 4:3 fits", true, {800, 600}, {720, 540}},
      {"preview, nothing fits: the first candidate", true, {700, 500}, {864, 540}},
      {"main, roomy: the first maximum", false, {1440, 875}, {1000, 625}},
      {"main, 612.5 rounds away from zero", false, {1024, 768}, {980, 613}},
      {"main, nothing fits: the first candidate", false, {800, 600}, {980, 613}},
  };
  for (const auto& c : cases) {
    const auto& profile = c.is_preview ? ostrel::shell::preview_window_profile : ostrel::shell::main_window_profile;
    EXPECT_EQ(ostrel::shell::target_size(profile, c.available), c.expected) << c.name;
  }
}

TEST_F(WindowLayoutTest, InitialPreviewSizeUsesTheAnchorMonitorOrTheDefaultArea) {
  EXPECT_EQ(ostrel::shell::initial_preview_logical_size(host), (LogicalSize{864, 540})) << "no monitor";
  // The size is chosen in logical units: 2880 x 1800 at scale 2 is 1440 x 900, roomy enough for
  // the maximum.
  host.set_monitors({work_area(0, 0, 2880, 1800, 2.0)}, 0);
  EXPECT_EQ(ostrel::shell::initial_preview_logical_size(host), (LogicalSize{960, 600})) << "1440 x 900 logical";
  // Dividing by 0.5 would give 1600 x 1200 and the maximum size; with the scale taken as 1 the
  // area stays 800 x 600 and only 4:3 fits.
  host.set_monitors({work_area(0, 0, 800, 600, 0.5)}, 0);
  EXPECT_EQ(ostrel::shell::initial_preview_logical_size(host), (LogicalSize{720, 540})) << "a scale below 1 counts as 1";
}

struct LayoutCase {
  const char* name;
  const char* label;
  bool is_preview;
  Monitor monitor;
  std::optional<LogicalSize> initial_size;
  std::vector<std::string> size_calls;  // between leaving the states and placing
  // The outer size and the position are physical, unlike the logical sizes in size_calls: 960 x
  // 600 at scale 2 is 1920 x 1200 here.
  std::uint32_t outer_width;
  std::uint32_t outer_height;
  std::int32_t x;
  std::int32_t y;
};

TEST_F(WindowLayoutTest, WholeLayoutsCallTheLayerAndLogTheGeometry) {
  // The position is the work area's corner plus half the free space, with a half pixel dropped: on
  // 1920 x 1055 at y 25, x is (1920 - 960) / 2 = 480 and y is 25 + 455 / 2 = 252. Where the window
  // is larger than the area the offset is 0, not negative. A 700 x 500 area first gets the target
  // 864 x 540, then the smallest size 720 x 540. At scale 1.5, 613 becomes 919.5 and is rounded to
  // 920. An initial size that fits is kept even where the target would be larger.
  const LayoutCase cases[] = {
      {"preview on a 1920 x 1055 area", kPreview, true, work_area(0, 25, 1920, 1055), std::nullopt,
       {"set_size(document-preview-1, 960, 600)"}, 960, 600, 480, 252},
      {"preview at scale 2", kPreview, true, work_area(0, 25, 2880, 1775, 2.0), std::nullopt,
       {"set_size(document-preview-1, 960, 600)"}, 1920, 1200, 480, 312},
      {"preview at 72 per cent", kPreview, true, work_area(0, 0, 1280, 800), std::nullopt,
       {"set_size(document-preview-1, 922, 576)"}, 922, 576, 179, 112},
      {"preview where only 4:3 fits", kPreview, true, work_area(0, 0, 800, 600), std::nullopt,
       {"set_size(document-preview-1, 720, 540)"}, 720, 540, 40, 30},
      {"preview larger than its area: the minimum wins", kPreview, true, work_area(0, 0, 700, 500), std::nullopt,
       {"set_size(document-preview-1, 864, 540)", "set_size(document-preview-1, 720, 540)"}, 720, 540, 0, 0},
      {"main on a 1440 x 875 area", "main", false, work_area(0, 25, 1440, 875), std::nullopt,
       {"set_size(main, 1000, 625)"}, 1000, 625, 220, 150},
      {"main on 1024 x 768", "main", false, work_area(0, 0, 1024, 768), std::nullopt, {"set_size(main, 980, 613)"},
       980, 613, 22, 77},
      {"main larger than its area: the minimum wins", "main", false, work_area(0, 0, 800, 600), std::nullopt,
       {"set_size(main, 980, 613)", "set_size(main, 980, 600)"}, 980, 600, 0, 0},
      {"main at scale 1.5: physical sides rounded", "main", false, work_area(0, 0, 1920, 1080, 1.5), std::nullopt,
       {"set_size(main, 980, 613)"}, 1470, 920, 225, 80},
      {"scale 0.5 counts as 1", kPreview, true, work_area(0, 25, 1920, 1055, 0.5), std::nullopt,
       {"set_size(document-preview-1, 960, 600)"}, 960, 600, 480, 252},
      {"a work area left of and above the primary", kPreview, true, work_area(-1920, -200, 1920, 1080), std::nullopt,
       {"set_size(document-preview-1, 960, 600)"}, 960, 600, -1440, 40},
      {"an initial size that fits is not set again", kPreview, true, work_area(0, 25, 1920, 1055),
       LogicalSize{864, 540}, {}, 864, 540, 528, 282},
      {"an initial size that does not fit is corrected", kPreview, true, work_area(0, 0, 700, 500),
       LogicalSize{864, 540}, {"set_size(document-preview-1, 720, 540)"}, 720, 540, 0, 0},
  };
  // The desktop is new for each case but the log is shared, so the number of events grows by one
  // per case.
  int written = 0;
  for (const auto& c : cases) {
    ostrel::shell::HeadlessWindowHost desktop{executor};
    desktop.add_window(c.label);
    desktop.set_monitors({c.monitor}, 0);
    auto laid_out = ostrel::shell::apply_window_layout(desktop, c.label, c.is_preview, c.initial_size, "test_reason");
    ASSERT_TRUE(laid_out.has_value()) << c.name << ": " << laid_out.error();

    std::vector<std::string> expected_calls{fmt::format("unmaximize({})", c.label),
                                            fmt::format("unminimize({})", c.label)};
    expected_calls.insert(expected_calls.end(), c.size_calls.begin(), c.size_calls.end());
    expected_calls.push_back(fmt::format("set_position({}, {}, {})", c.label, c.x, c.y));
    EXPECT_EQ(desktop.window_calls(), expected_calls) << c.name;

    auto events = layout_events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(++written)) << c.name;
    EXPECT_EQ(events.back().level, "INFO") << c.name;
    // Comparing the whole object also catches an added or missing field. The scale is logged as
    // the monitor reports it, so the 0.5 case logs 0.5 although the layout counts it as 1.
    EXPECT_EQ(events.back().fields(), (Json{{"status", "ok"},
                                            {"reason", "test_reason"},
                                            {"window_label", c.label},
                                            {"scale_factor", c.monitor.scale_factor},
                                            {"work_area_x", c.monitor.work_area_x},
                                            {"work_area_y", c.monitor.work_area_y},
                                            {"work_area_width", c.monitor.work_area_width},
                                            {"work_area_height", c.monitor.work_area_height},
                                            {"outer_width", c.outer_width},
                                            {"outer_height", c.outer_height},
                                            {"position_x", c.x},
                                            {"position_y", c.y}}))
        << c.name;
  }
}

TEST_F(WindowLayoutTest, PreviewWindowsFollowTheMainWindowOthersThePointer) {
  // Left: the main window's monitor; right: the pointer's and the primary.
  host.set_monitors({work_area(0, 0, 1920, 1080), work_area(1920, 0, 2560, 1440)}, 1);
  host.set_window_monitor("main", 0);
  // x 2000 lies on the right monitor, which spans 1920 to 4480, so the two rules give different
  // answers.
  host.set_pointer(PhysicalPoint{2000, 100});

  ASSERT_TRUE(ostrel::shell::apply_window_layout(host, kPreview, true, std::nullopt, "r").has_value());
  EXPECT_EQ(chosen_work_area_x(), 0) << "a preview window goes where the main window is";

  ASSERT_TRUE(ostrel::shell::apply_window_layout(host, "main", false, std::nullopt, "r").has_value());
  EXPECT_EQ(chosen_work_area_x(), 1920) << "any other window goes where the pointer is, not to its own monitor";

  // The pointer is now outside both monitors, and the left one becomes the primary, so the
  // expected 0 differs from the previous 1920.
  host.set_pointer(PhysicalPoint{-5000, 0});
  host.set_monitors({work_area(0, 0, 1920, 1080), work_area(1920, 0, 2560, 1440)}, 0);
  ASSERT_TRUE(ostrel::shell::apply_window_layout(host, "main", false, std::nullopt, "r").has_value());
  EXPECT_EQ(chosen_work_area_x(), 0) << "no monitor under the pointer: the primary one";

  // The primary is the right monitor again and the pointer is on the left one, so 0 and 1920 tell
  // the pointer's answer from the primary's. The failure set next stays in force when the pointer
  // fails too.
  host.set_monitors({work_area(0, 0, 1920, 1080), work_area(1920, 0, 2560, 1440)}, 1);
  host.set_pointer(PhysicalPoint{100, 100});
  host.fail_operation("current_monitor", "no monitor answer");
  ASSERT_TRUE(ostrel::shell::apply_window_layout(host, kPreview, true, std::nullopt, "r").has_value());
  EXPECT_EQ(chosen_work_area_x(), 0) << "the main window's monitor failing: the pointer's";
  host.fail_operation("cursor_position", "no pointer answer");
  ASSERT_TRUE(ostrel::shell::apply_window_layout(host, kPreview, true, std::nullopt, "r").has_value());
  EXPECT_EQ(chosen_work_area_x(), 1920) << "the pointer failing too: the primary";
}

TEST_F(WindowLayoutTest, WithoutAnyMonitorTheWindowIsOnlyCentredAndNothingIsLogged) {
  // A monitor, the main window's place and a pointer are all set, so it is the failing queries
  // alone that leave the layout without a monitor. They count as no answer and do not become the
  // layout's error.
  host.set_monitors({work_area(0, 0, 1920, 1080)}, 0);
  host.set_window_monitor("main", 0);
  host.set_pointer(PhysicalPoint{10, 10});
  for (const char* query : {"current_monitor", "cursor_position", "monitor_from_point", "primary_monitor"}) {
    host.fail_operation(query, "query failed");
  }
  EXPECT_FALSE(ostrel::shell::preview_anchor_monitor(host).has_value());
  ASSERT_TRUE(ostrel::shell::apply_window_layout(host, kPreview, true, std::nullopt, "r").has_value());
  // There is no set_size call, since without a work area there is nothing to fit the window into.
  EXPECT_EQ(host.window_calls(), (std::vector<std::string>{"unmaximize(document-preview-1)",
                                                           "unminimize(document-preview-1)",
                                                           "center(document-preview-1)"}));
  EXPECT_TRUE(layout_events().empty());

  // Centring is the last resort, so its failure has nothing to fall back on and becomes the
  // result.
  host.fail_operation("center", "cannot centre");
  auto laid_out = ostrel::shell::apply_window_layout(host, kPreview, true, std::nullopt, "r");
  ASSERT_FALSE(laid_out.has_value());
  EXPECT_EQ(laid_out.error(), "cannot centre");
}

TEST_F(WindowLayoutTest, AFailedPlacementIsLoggedCutAndTheWindowCentred) {
  host.set_monitors({work_area(0, 25, 1920, 1055)}, 0);
  host.fail_operation("set_position", std::string(200, 'e'));
  // Leaving the maximised state is a best effort: this failure neither stops the layout nor
  // appears in an event.
  host.fail_operation("unmaximize", "ignored");
  ASSERT_TRUE(ostrel::shell::apply_window_layout(host, kPreview, true, std::nullopt, "document_preview_new"));
  // The host records a call even when it is set to fail, so both unmaximize and the refused
  // set_position are listed. The layout still succeeds because centring worked.
  EXPECT_EQ(host.window_calls(), (std::vector<std::string>{"unmaximize(document-preview-1)",
                                                           "unminimize(document-preview-1)",
                                                           "set_size(document-preview-1, 960, 600)",
                                                           "set_position(document-preview-1, 480, 252)",
                                                           "center(document-preview-1)"}));
  auto events = layout_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].field("status"), "ok") << "written before the position is set";
  EXPECT_EQ(events[1].level, "WARN");
  EXPECT_EQ(events[1].fields(), (Json{{"status", "fallback_center"},
                                      {"reason", "document_preview_new"},
                                      {"window_label", kPreview},
                                      {"error_code", std::string(120, 'e') + "...[truncated]"}}));
}

TEST_F(WindowLayoutTest, AFailedResizeStopsTheLayoutWithTheLayersText) {
  host.set_monitors({work_area(0, 0, 1920, 1080)}, 0);
  host.fail_operation("set_size", "resize refused");
  auto laid_out = ostrel::shell::apply_main_window_layout(host, "run_ready");
  ASSERT_FALSE(laid_out.has_value());
  EXPECT_EQ(laid_out.error(), "resize refused");
  // Unlike a failed position, a failed resize does not lead to centring. The list ends at the
  // refused call, and no event follows because the geometry is logged after the size is settled.
  EXPECT_EQ(host.window_calls(),
            (std::vector<std::string>{"unmaximize(main)", "unminimize(main)", "set_size(main, 1000, 625)"}));
  EXPECT_TRUE(layout_events().empty());
}

TEST_F(WindowLayoutTest, AMissingWindowIsTheLayersError) {
  host.set_monitors({work_area(0, 0, 1920, 1080)}, 0);
  auto missing = ostrel::shell::apply_window_layout(host, "gone", false, std::nullopt, "r");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "window not found: gone");
}

TEST_F(WindowLayoutTest, MainLayoutWithoutAMainWindowDoesNothing) {
  host.remove_window("main");
  host.set_monitors({work_area(0, 0, 1920, 1080)}, 0);
  // A missing main window counts as success here, while apply_window_layout answers an error for a
  // label it cannot find.
  EXPECT_TRUE(ostrel::shell::apply_main_window_layout(host, "run_ready").has_value());
  EXPECT_TRUE(host.window_calls().empty());
}

TEST_F(WindowLayoutTest, BringingAPreviewForwardLaysItOutThenFocusesIt) {
  host.set_monitors({work_area(0, 0, 1280, 800)}, 0);
  ASSERT_TRUE(ostrel::shell::focus_existing_preview_window(host, kPreview, "document_preview_reuse").has_value());
  auto calls = host.window_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "focus(document-preview-1)");
  EXPECT_EQ(layout_events().at(0).field("reason"), "document_preview_reuse");

  // The layout itself still works in this second run, so the error shows that a refused focus is
  // passed on and not ignored.
  host.fail_operation("focus", "focus refused");
  auto focused = ostrel::shell::focus_existing_preview_window(host, kPreview, "document_preview_reuse");
  ASSERT_FALSE(focused.has_value());
  EXPECT_EQ(focused.error(), "focus refused");
}

}  // namespace
