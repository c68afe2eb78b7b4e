/*
 * Checks that picking folders for a session copes with what happens around the dialog. A desktop
 * double runs a callback while its dialog counts as open, so a test can change the stored session
 * in the middle of a pick, or notice that the dialog was shown at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "runtime/file_pickers.hpp"
#include "runtime/session_access.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;

// A desktop whose folder dialog runs `while_open` before it answers, standing
// in for whatever the rest of the application does while the user chooses.
class DialogDouble final : public DesktopShell {
 public:
  std::vector<fs::path> answer;
  std::function<void()> while_open;

  PickerAnswer show_picker(const PickerDialog&, std::stop_token) override {
    // The callback runs before the answer is built, so its effects are in place when the pick goes
    // on; an unset callback is skipped.
    if (while_open) while_open();
    PickerAnswer picked{PickerOutcome::selected, {}};
    for (const auto& path : answer) picked.selections.emplace_back(path);
    return picked;
  }
  std::expected<void, std::string> open_path(const fs::path&) override { return {}; }
  std::expected<void, std::string> reveal_path(const fs::path&) override { return {}; }
};

TEST(MountPicker, ATurnsWriteBackWhileTheDialogIsOpenIsKept) {
  ostrel::test::TempHome home;
  home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
  fs::create_directories(home.path() / "picked");
  SessionStore store;
  DialogDouble shell;
  shell.answer = {home.path() / "picked"};
  // Stores a new title between the start of the pick and its save. A pick that saved a copy of the
  // session read before the dialog would overwrite the title.
  shell.while_open = [&] {
    SessionState turn = get_session_state(store, "s1").value();
    turn.title = "named by the turn";
    update_session_state(store, "s1", turn);
  };

  auto views = pick_and_add_session_folder_mounts_impl(store, shell, "s1");
  ASSERT_TRUE(views.has_value()) << views.error();
  ASSERT_EQ(views->size(), 1u);
  SessionState stored = get_session_state(store, "s1").value();
  EXPECT_EQ(stored.title, "named by the turn");
  ASSERT_EQ(stored.folder_mounts.size(), 1u);
  // The folder "picked" yields the mount id "picked".
  EXPECT_EQ(stored.folder_mounts[0].mount_id, "picked");
}

TEST(MountPicker, AStoppedPickAsksNothing) {
  ostrel::test::TempHome home;
  SessionStore store;
  DialogDouble shell;
  bool asked = false;
  shell.while_open = [&] { asked = true; };
  std::stop_source stop;
  // The stop comes before the call, so the pick must look at the token before it shows a dialog.
  stop.request_stop();
  EXPECT_EQ(pick_and_add_session_folder_mounts_impl(store, shell, "s1", stop.get_token()).error(),
            "Folder picker closed unexpectedly");
  EXPECT_FALSE(asked);
}

}  // namespace
