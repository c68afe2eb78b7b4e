// Loading the window module: every way it can fail answers a message and
// loads nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/window_module.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::shell::load_window_module;

// Gives load_window_module a relative path, a missing file and a file that is no library, and
// expects an error naming the path each time.
TEST(WindowModule, RefusesARelativePath) {
  auto loaded = load_window_module("ostrel_window.so");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "ostrel_window.so: not an absolute path");
}

TEST(WindowModule, AMissingFileIsNamed) {
  ostrel::test::TempHome home;
  auto path = home.path() / "ostrel_window.so";
  auto loaded = load_window_module(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), path.string() + ": no such file");
}

TEST(WindowModule, AFileThatIsNoLibraryIsRefused) {
  ostrel::test::TempHome home;
  auto path = home.path() / "ostrel_window.so";
  // The file exists and its path is absolute, so the refusal has to come from its content.
  std::ofstream(path) << "not a shared object";
  auto loaded = load_window_module(path);
  ASSERT_FALSE(loaded);
  // Just the path is checked, leaving the rest of the wording open.
  EXPECT_NE(loaded.error().find(path.string()), std::string::npos) << loaded.error();
}

}  // namespace
