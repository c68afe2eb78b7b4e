/*
 * Checks how a failed run's error output leads to a package name. find_missing_python_import takes
 * the runtime kind and the stderr text and returns the first valid module name, and
 * missing_import_package looks such a name up in the alias registry. valid_python_import_name is
 * tested directly for the rule on names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "tools/python/python_import_repair.hpp"

namespace ostrel::tools {
namespace {

TEST(PythonImportRepair, ValidImportNames) {
  // Dots must separate non-empty parts of ASCII letters, digits and underscores. A part may start
  // with a digit, so 2fa.codes passes although Python could not import it by statement.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"yaml", true},  {"pkg.sub", true}, {"_private.x2", true}, {"2fa.codes", true}, {"", false},
      {".x", false},   {"x.", false},     {"a..b", false},       {"a-b", false},      {"caf\u00e9", false},
      {"a b", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(valid_python_import_name(text), valid) << text;
}

TEST(PythonImportRepair, TheFirstValidNameInTheErrorOutput) {
  const std::string phrase = "ModuleNotFoundError: No module named ";
  // A quoted name is judged as a whole, so 'a-b' is refused, while a bare name ends at the first
  // character that does not fit and a-b yields a. A missing closing quote is tolerated, with the
  // line end closing the name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Traceback (most recent call last):\n  File \"x.py\", line 1\n" + phrase + "'yaml'\n", "yaml"},
      {"ImportError: No module named yaml\n", "yaml"},
      {phrase + "'pkg.sub'; 'pkg' is not a package\n", "pkg.sub"},
      {phrase + "'yaml\n", "yaml"},
      {phrase + "\"bs4\"\n", "bs4"},
      {phrase + "'.x'\n", std::nullopt},
      {phrase + "'a..b'\n", std::nullopt},
      {phrase + "'a-b'\n", std::nullopt},
      {"ImportError: No module named a-b\n", "a"},
      {phrase + "   \n", std::nullopt},
      {phrase + "(yaml)\n", std::nullopt},
      // A line with an invalid name gives way to a later line.
      {phrase + "'a-b'\nImportError: No module named 'yaml'\n", "yaml"},
      // The first valid name ends the search, known to the registry or not.
      {phrase + "'nosuchmodule'\n" + phrase + "'yaml'\n", "nosuchmodule"},
      {"Traceback\r\n" + phrase + "'bs4\r\n", "bs4"},
      {"no import failure here\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [stderr_text, expected] : cases) {
    SCOPED_TRACE(stderr_text);
    EXPECT_EQ(find_missing_python_import("workspace_system_python", stderr_text), expected);
  }
}

TEST(PythonImportRepair, OnlyTheSharedSystemRuntimeIsRepaired) {
  const std::string failure = "ModuleNotFoundError: No module named 'yaml'\n";
  // The kind is matched by exact case, and any other kind gives no name even though the error text
  // holds a valid one.
  const std::vector<std::pair<std::string, bool>> kinds = {{"skill_system_python", true},
                                                           {"workspace_system_python", true},
                                                           {"workspace_local", false},
                                                           {"workspace_shared", false},
                                                           {"Workspace_System_Python", false},
                                                           {"", false}};
  for (const auto& [kind, repaired] : kinds) {
    EXPECT_EQ(find_missing_python_import(kind, failure).has_value(), repaired) << kind;
  }
}

TEST(PythonImportRepair, ThePackageComesFromTheShippedAliasRegistry) {
  EXPECT_EQ(missing_import_package("bs4"), "beautifulsoup4");
  // A submodule is found through its top-level name: yaml.constructor leads to the entry for yaml.
  EXPECT_EQ(missing_import_package("yaml.constructor"), "PyYAML");
  EXPECT_EQ(missing_import_package("nosuchmodule"), std::nullopt);

  // An asset root without the registry: nothing to repair.
  test::TempHome home;
  // Must come after the lookups above, which need the shipped registry.
  home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", home.path().string());
  EXPECT_EQ(missing_import_package("bs4"), std::nullopt);
}

}  // namespace
}  // namespace ostrel::tools
