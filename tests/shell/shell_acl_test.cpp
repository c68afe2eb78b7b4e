/*
 * Pins which window may run which shell command, and how window names match a glob, by calling the
 * lookup functions with literal names. The tests share no state.
 */
#include "shell/shell_acl.hpp"

#include <gtest/gtest.h>

using namespace ostrel::shell;

TEST(ShellAcl, GrantsFollowTheWindowCapabilities) {
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|start_dragging", "document-preview-1", false},
      {"plugin:event|listen", "document-preview-1", true},
      {"plugin:event|listen", "document-preview-", true},
      {"plugin:shell|open", "document-preview-abc", true},
      {"plugin:event|listen", "preview-1", false},
      {"plugin:window|close", "preview-1", false},
      {"plugin:dialog|open", "main", false},
      {"plugin:dialog|message", "main", false},
      {"plugin:os|hostname", "main", false},
      {"plugin:global-shortcut|register_all", "main", false},
      {"plugin:global-shortcut|register", "main", true},
      {"plugin:updater|download_and_install", "main", true},
      {"get_document_preview_descriptor", "document-preview-7", true},
      {"open_preview_source_document", "anything", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_command_allowed(c.command, c.window), c.allowed) << c.command << " from " << c.window;
  }
  // The total is pinned too, so a change in the number of grants fails here even when no case
  // above names the command.
  EXPECT_EQ(granted_shell_command_keys().size(), 114u);
  EXPECT_EQ(not_allowed_by_acl_text("plugin:dialog|open"), "Command plugin:dialog|open not allowed by ACL");
}

TEST(ShellAcl, GlobPatterns) {
  EXPECT_TRUE(window_pattern_matches("*", ""));
  // Trace: the first star takes X, the second takes Yb, and the final c still lands on the end.
  EXPECT_TRUE(window_pattern_matches("a*b*c", "aXbYbc"));
  // A pattern has to cover the whole name: b matches, but the dash is left over.
  EXPECT_FALSE(window_pattern_matches("a*b", "ab-"));
  EXPECT_TRUE(window_pattern_matches("main", "main"));
  EXPECT_FALSE(window_pattern_matches("main", "main2"));
}
