// Report files land in the reports folder of the requesting session, and
// nowhere else: not through "..", not through a link placed in that folder.
#include "chat/report/report_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/requests/running_requests.hpp"
#include "report_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

struct ReportFiles : ::testing::Test {
  test::TempHome home;
  // 2027-01-01 12:00:05 UTC.
  test_support::ReportClock clock{"UTC", 1798804805000};
  ChatManager manager;
  fs::path session_dir;
  fs::path reports;

  ReportFiles() {
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
    auto state = runtime::get_session_state(*manager.sessions, "s1");
    EXPECT_TRUE(state) << state.error();
    session_dir = state->session_dir;
    reports = session_dir / "reports";
  }
  ~ReportFiles() override { release_running_request(manager, "r1", "s1"); }
};

TEST_F(ReportFiles, APageIsWrittenAsTheNamedFileOfTheSessionsReportsFolder) {
  const std::string name = generate_filename("daily");
  EXPECT_EQ(name, "report_daily_20270101_120005.html");
  EXPECT_EQ(report_path_handle(name), "@session/reports/report_daily_20270101_120005.html");
  auto written = write_report_file(manager, "r1", name, "<p>first</p>");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, fs::canonical(reports) / name);
  EXPECT_EQ(test::read_text(*written), "<p>first</p>");
  EXPECT_EQ(fs::status(*written).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "the session's page is private like its other records";

  // Within the same second the name repeats and the second page replaces the first.
  ASSERT_TRUE(write_report_file(manager, "r1", generate_filename("daily"), "<p>second</p>"));
  EXPECT_EQ(test::read_text(*written), "<p>second</p>");
  EXPECT_EQ(std::distance(fs::directory_iterator(reports), fs::directory_iterator()), 1) << "no temporary left";

  // A name whose ".." stays inside writes where it names.
  ASSERT_TRUE(write_report_file(manager, "r1", "x/../inside.html", "ok"));
  EXPECT_EQ(test::read_text(reports / "inside.html"), "ok");
}

TEST_F(ReportFiles, NamesLeadingOutOrIntoMissingFoldersWriteNothing) {
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(reports);
  fs::create_directory_symlink(outside, reports / "report_l");
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"../x", "report: path traversal detected"},
      {generate_filename("/../../escaped"), "report: path traversal detected"},
      {"/tmp/abs.html", "report: path traversal detected"},
      {generate_filename("a/b"), "No such file or directory"},
      // The link itself passes the name check; the write refuses to follow it out.
      {generate_filename("l/x"), "report: path traversal detected"},
  };
  for (const auto& c : cases) {
    auto written = write_report_file(manager, "r1", c.name, "page");
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), c.error) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(session_dir / "x"));
  EXPECT_FALSE(fs::exists(session_dir / "escaped_20270101_120005.html"));
}

// A reports folder a confined script replaced by a link out is refused like a
// name leading out, and nothing lands where it points.
TEST_F(ReportFiles, AReportsFolderPlantedAsALinkOutWritesNothing) {
  if (!test::links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  ASSERT_EQ(test::plant_link(session_dir, "reports", outside), "");
  auto written = write_report_file(manager, "r1", generate_filename("daily"), "page");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "report: path traversal detected");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ReportFiles, TheRequestMustBeRunningAndItsSessionLive) {
  EXPECT_EQ(write_report_file(manager, "r-other", "a.html", "x").error(),
            "Cannot resolve session_id for current request");
  ASSERT_TRUE(register_running_request(manager, "r2", "s2", std::nullopt));
  EXPECT_EQ(write_report_file(manager, "r2", "a.html", "x").error(), "Session state not found: s2");
  EXPECT_FALSE(runtime::find_session_state(*manager.sessions, "s2")) << "no state is made for it";
  release_running_request(manager, "r2", "s2");
}

}  // namespace
}  // namespace ostrel::chat
