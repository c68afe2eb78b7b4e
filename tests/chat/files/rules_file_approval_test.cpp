// Which files calls change a rules file, however they name it.
#include "chat/files/rules_file_approval.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/path_handles.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

TEST(RulesFileTarget, ChangingActionsOnEitherRulesFileAreFoundReadsAndOtherFilesAreNot) {
  test::TempHome home;
  const fs::path project = home.path() / "project";
  test::write_text(project / "OSTREL.md", "- Tabs.\n");
  // The link's target is relative, so it resolves inside the project folder, to the OSTREL.md
  // written above.
  fs::create_symlink("OSTREL.md", project / "alias.md");
  runtime::SessionState session;
  session.session_dir = home.user_data_root() / "sessions" / "s1";
  fs::create_directories(session.session_dir);
  session.folder_mounts.push_back({.mount_id = "proj", .label = "project", .root_path = project.string()});
  runtime::sync_session_path_handles(session);
  // The test writes no global rules file, only the project's, so the handle's path is what the
  // @ostrel_rules cases go by.
  runtime::register_path_handle(session, "@ostrel_rules",
                                {home.user_data_root() / "OSTREL.md", runtime::PathHandleKind::persistent_file, true,
                                 true, false});
  struct Case {
    Json input;
    bool found;
  };
  // A copy counts only when the rules file is its destination, because the source stays as it was;
  // a move counts from the source too, as it takes the file away. Only the OSTREL.md directly in
  // the mounted folder is a rules file, not one in notes/. The last append names a write id and no
  // path, so nothing is found for it; a write in chunks is recognised at its begin_write.
  const Case cases[] = {
      {{{"action", "append"}, {"path_ref", "@ostrel_rules"}, {"content", "x"}}, true},
      {{{"action", "begin_write"}, {"path_ref", "@ostrel_rules"}}, true},
      {{{"action", "rm"}, {"path_ref", "@folder:proj/OSTREL.md"}}, true},
      {{{"action", "touch"}, {"path_ref", "@folder:proj/./OSTREL.md"}}, true},
      {{{"action", "write"}, {"path_ref", "@folder:proj/alias.md"}, {"content", "x"}}, true},  // a link to it
      {{{"action", "cp"}, {"path_ref", "@folder:proj/notes.md"}, {"dest_ref", "@folder:proj/OSTREL.md"}}, true},
      {{{"action", "mv"}, {"path_ref", "@folder:proj/OSTREL.md"}, {"dest_ref", "@folder:proj/old.md"}}, true},
      {{{"action", "cat"}, {"path_ref", "@ostrel_rules"}}, false},
      {{{"action", "cp"}, {"path_ref", "@folder:proj/OSTREL.md"}, {"dest_ref", "@folder:proj/copy.md"}}, false},
      {{{"action", "write"}, {"path_ref", "@folder:proj/notes/OSTREL.md"}, {"content", "x"}}, false},
      {{{"action", "append"}, {"write_id", "fw_1"}, {"sequence", 1}, {"content", "x"}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules_file_target_of_call(session, c.input).has_value(), c.found) << c.input.dump();
  // The indexes depend on the table's order: case 0 appends to the global rules and case 2 removes
  // the folder's, so new cases belong after these.
  EXPECT_TRUE(rules_file_target_of_call(session, cases[0].input)->global);
  EXPECT_FALSE(rules_file_target_of_call(session, cases[2].input)->global);
}

}  // namespace
}  // namespace ostrel::chat
