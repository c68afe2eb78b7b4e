/*
 * Drives the office tool through its outer entry point with raw JSON arguments and checks what
 * comes back, either a JSON result or an error string. Each test gets its own temporary session
 * directory, and calls within one test share it, so a later call sees the folders an earlier one
 * left behind. Two kinds of error appear: plain text when the arguments or the artifact type
 * cannot be read or a folder cannot be made, and a JSON object once the type is known but the
 * action or its refs are rejected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/json_literal.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/office/office_args.hpp"
#include "tools/office/office_artifact_type.hpp"
#include "tools/office/tool_office.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::j;

class OfficeEntry : public ::testing::Test {
 protected:
  // The error_code overload keeps a failed cleanup from throwing, so it cannot turn a passing test
  // into a failing one.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(session_, ec);
  }
  // Passes no resource directory and a fixed Python version, so results depend on nothing but the
  // arguments and the contents of session_.
  std::expected<Json, std::string> call(const Json& arguments) {
    return tool_office_with_resource_dir(std::nullopt, session_, arguments, "3.12");
  }
  // The directory must exist before canonical runs, since canonical fails on a missing path.
  // Resolving symlinks here keeps later path comparisons stable where the temp root is itself a
  // link.
  fs::path session_ = fs::canonical(test::make_temp_dir("ostrel-office-"));
};

TEST_F(OfficeEntry, ArtifactTypeSpellingsAreTrimmedAndOnlyAsciiLowered) {
  struct Case {
    const char* spelling;
    // The loop tells the two apart by length: four characters means an extension, anything else is
    // the full error text.
    const char* decided;  // the type's extension, or the plain failure text
  };
  // In the É row the two-byte letter stays as it is while XCEL is lowered, giving 'Éxcel'. The
  // plural 'docs' is rejected although 'doc' is accepted, and blanks trim down to an empty name
  // that is still quoted in the message.
  const Case cases[] = {
      {" PowerPoint ", "pptx"},
      {"XLS", "xlsx"},
      {"Excel", "xlsx"},
      {"doc", "docx"},
      {"workbook", "xlsx"},
      {"DOCS", "Unsupported Office artifact type 'docs'. Use doc/docx, ppt/pptx, or excel/xlsx."},
      {"ÉXCEL", "Unsupported Office artifact type 'Éxcel'. Use doc/docx, ppt/pptx, or excel/xlsx."},
      {"   ", "Unsupported Office artifact type ''. Use doc/docx, ppt/pptx, or excel/xlsx."},
  };
  for (const Case& c : cases) {
    // An action that matches nothing shows the decided type in its error.
    auto result = call({{"action", "no_such_action"}, {"artifact_type", c.spelling}});
    ASSERT_FALSE(result) << c.spelling;
    auto error = infra::json_parse(result.error());
    if (std::string(c.decided).size() == 4) {
      ASSERT_TRUE(error) << result.error();
      EXPECT_EQ((*error)["artifact_type"], c.decided) << c.spelling;
    } else {
      EXPECT_EQ(result.error(), c.decided) << c.spelling;
    }
  }
}

TEST_F(OfficeEntry, ActionsAreTrimmedAndExactAndUnknownOnesAnswerUnsupported) {
  struct Case {
    Json arguments;
    std::string error;
  };
  // A known action is trimmed but not case-folded, so " finalize " is recognised and "Finalize" is
  // not. The unsupported answer echoes workspace_ref untrimmed, spaces included, while finalize
  // reports null because final_ref is missing. The last row shows that a bad type wins over a
  // valid action and answers in plain text.
  const std::vector<Case> cases = {
      {{{"action", " finalize "}, {"artifact_type", "docx"}, {"workspace_ref", " @session/outputs/documents/x "}},
       R"({"action":"finalize","artifact_type":"docx","checked_path":null,"error_code":"OFFICE_BUILDER_REF_INVALID",)"
       R"("message":"Missing required final_ref.","repair_hint":"Use refs returned by office plan_workspace.",)"
       R"("workspace_ref":null})"},
      {{{"action", " plan_workspace2 "}, {"artifact_type", "docx"}, {"workspace_ref", " @session/outputs/documents/x "}},
       R"({"action":"plan_workspace2","artifact_type":"docx","checked_path":null,"error_code":"OFFICE_ACTION_UNSUPPORTED",)"
       R"("message":"Unsupported office action.","repair_hint":"Use action=plan_workspace, check_runtime, )"
       R"(run_builder, render_inspect, or finalize.","workspace_ref":" @session/outputs/documents/x "})"},
      {{{"action", "Finalize"}, {"artifact_type", "pptx"}},
       R"({"action":"Finalize","artifact_type":"pptx","checked_path":null,"error_code":"OFFICE_ACTION_UNSUPPORTED",)"
       R"("message":"Unsupported office action.","repair_hint":"Use action=plan_workspace, check_runtime, )"
       R"(run_builder, render_inspect, or finalize.","workspace_ref":null})"},
      {{{"action", "   "}, {"artifact_type", "xlsx"}, {"workspace_ref", nullptr}},
       R"({"action":"","artifact_type":"xlsx","checked_path":null,"error_code":"OFFICE_ACTION_UNSUPPORTED",)"
       R"("message":"Unsupported office action.","repair_hint":"Use action=plan_workspace, check_runtime, )"
       R"(run_builder, render_inspect, or finalize.","workspace_ref":null})"},
      {{{"action", "check_runtime"}, {"artifact_type", "DOCS"}},
       "Unsupported Office artifact type 'docs'. Use doc/docx, ppt/pptx, or excel/xlsx."},
  };
  for (const Case& c : cases) {
    auto result = call(c.arguments);
    ASSERT_FALSE(result) << c.arguments.dump();
    EXPECT_EQ(result.error(), c.error);
  }
  // None of the rejected calls may create folders as a side effect.
  EXPECT_FALSE(fs::exists(session_ / "outputs"));
}

TEST_F(OfficeEntry, ArgumentsThatCannotBeReadFailWithTheReadersPlainMessage) {
  struct Case {
    const char* input;
    const char* part;
  };
  for (const Case& c : {Case{R"({"action": "plan_workspace"})", "artifact_type"},
                        Case{R"({"action": null, "artifact_type": "docx"})", "null"},
                        Case{R"({"action": "plan_workspace", "artifact_type": "docx", "title": 7})", "7"},
                        Case{R"(["plan_workspace", "docx"])", "length 2"},
                        Case{R"("plan")", "OfficeToolArgs"}}) {
    auto result = call(j(c.input));
    ASSERT_FALSE(result) << c.input;
    // A plain message could happen to parse as a JSON scalar, so just an object counts as the
    // structured kind of error.
    EXPECT_FALSE(infra::json_parse(result.error()) && infra::json_parse(result.error())->is_object()) << result.error();
    EXPECT_NE(result.error().find(c.part), std::string::npos) << c.input << " -> " << result.error();
  }
  // An array is read by position and needs its full eight entries, with the title third; the
  // two-entry array above fails with its length.
  auto positional = call(j(R"(["plan_workspace", "docx", "Quarterly", null, null, null, null, null])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ((*positional)["workspace_ref"], "@session/outputs/documents/quarterly");
  // Unknown keys are skipped and a null slug counts as absent. With no title either, the folder
  // name falls back to office-artifact.
  auto ignored = call(j(R"({"action": "plan_workspace", "artifact_type": "docx", "task_slug": null, "extra": [1]})"));
  ASSERT_TRUE(ignored) << ignored.error();
  EXPECT_EQ((*ignored)["workspace_ref"], "@session/outputs/documents/office-artifact");
}

TEST_F(OfficeEntry, PlanningAgainReusesTheWorkspaceAndKeepsItsFiles) {
  const Json arguments = {{"action", "plan_workspace"}, {"artifact_type", "deck"}, {"title", "Q3 Board Update (v2)"}};
  auto first = call(arguments);
  ASSERT_TRUE(first) << first.error();
  const fs::path workspace = session_ / "outputs/presentations/q3-board-update-v2";
  for (const char* folder : {"scratch", "builder", "preview", "layout", "qa", "final"}) {
    EXPECT_TRUE(fs::is_directory(workspace / folder)) << folder;
  }
  // Stands in for a user's work between two plans; the second plan must return an equal result and
  // leave this text untouched.
  test::write_text(workspace / "builder/build_deck.py", "print('deck')\n");
  auto second = call(arguments);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(test::read_text(workspace / "builder/build_deck.py"), "print('deck')\n");
}

TEST_F(OfficeEntry, AFolderThatCannotBeCreatedFailsWithTheSystemsTextAndKeepsWhatCameBefore) {
  // A regular file where the outputs directory belongs makes directory creation fail below it, and
  // that file must survive.
  test::write_text(session_ / "outputs", "a plain file");
  auto blocked = call({{"action", "plan_workspace"}, {"artifact_type", "docx"}, {"title", "x"}});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Failed to create Office workflow directory: Not a directory");
  EXPECT_TRUE(fs::is_regular_file(session_ / "outputs"));
  // Clears the way so that the next call can create outputs as a directory.
  fs::remove(session_ / "outputs");

  // 300 characters exceed the usual 255-byte limit for one path component. The slug is not
  // shortened, so the parents outputs/spreadsheets get created and stay, while the last step fails
  // and leaves them empty.
  const std::string long_slug(300, 'a');
  auto too_long = call({{"action", "plan_workspace"}, {"artifact_type", "xlsx"}, {"task_slug", long_slug}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "Failed to create Office workflow directory: File name too long");
  EXPECT_TRUE(fs::is_directory(session_ / "outputs/spreadsheets"));
  EXPECT_TRUE(fs::is_empty(session_ / "outputs/spreadsheets"));
}

}  // namespace
}  // namespace ostrel::tools
