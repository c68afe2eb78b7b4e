/*
 * Checks how @session/ refs are parsed, resolved and confined, and how each failure is turned into
 * the tool's JSON error. Parsing works on text; the later helpers build on it by joining the
 * session root, looking for a required folder in the ref, or tying a resolved path to one
 * workspace. The paths used here are made up, so nothing needs to exist on disk. Callers supply
 * the error code, action, type and workspace, which come back in the error next to the message for
 * the fault.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/office/office_error.hpp"
#include "tools/office/office_refs.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
constexpr auto kDoc = OfficeArtifactType::document;

// A parse failure is recorded against the test but yields a null value, so the caller can go on to
// its own checks.
Json parsed(const std::string& text) {
  auto value = infra::json_parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(Json());
}

TEST(OfficeRefs, SessionRelativePathsAreCheckedByTheirTextAlone) {
  const std::string must_start = "Office refs must start with @session/.";
  const std::string needs_path = "Office refs must include a session-relative path.";
  const std::string traversal = "Office refs cannot contain absolute paths or parent traversal.";
  struct Case {
    std::string ref;
    std::string relative_or_error;
    bool ok;
  };
  // Empty and "." components vanish inside a path, but a second slash right after the prefix
  // leaves "/etc", which counts as absolute. Any ".." is refused, even a/../b, which would stay
  // inside the session. The prefix is case-sensitive and needs its slash.
  const std::vector<Case> cases = {
      {" @session/a//b/./c/ ", "a/b/c", true},
      {"@session/outputs/documents/x", "outputs/documents/x", true},
      {"@Session/x", must_start, false},
      {"@session", must_start, false},
      {"/etc/passwd", must_start, false},
      {"@session/", needs_path, false},
      {"@session/   ", needs_path, false},
      {"@session/./", needs_path, false},
      {"@session/a/../b", traversal, false},
      {"@session/..", traversal, false},
      {"@session//etc", traversal, false},
      {std::string("@session/a\0b", 12), traversal, false},
  };
  for (const Case& c : cases) {
    auto relative = session_relative_path(c.ref);
    ASSERT_EQ(relative.has_value(), c.ok) << c.ref;
    EXPECT_EQ(c.ok ? *relative : relative.error(), c.relative_or_error) << c.ref;
  }
}

TEST(OfficeRefs, HelpersWrapTheirFaultsIntoOfficeErrors) {
  const fs::path session = "/s";
  const std::optional<std::string> ws = "@session/outputs/documents/x";

  // A ref of blanks is treated like a missing one, and its error carries no workspace.
  auto missing = required_ref(std::string("   "), "final_ref", "finalize", kDoc);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            R"({"action":"finalize","artifact_type":"docx","checked_path":null,"error_code":"OFFICE_BUILDER_REF_INVALID",)"
            R"("message":"Missing required final_ref.","repair_hint":"Use refs returned by office plan_workspace.",)"
            R"("workspace_ref":null})");
  EXPECT_FALSE(required_ref(std::nullopt, "workspace_ref", "finalize", kDoc));
  EXPECT_EQ(required_ref(std::string(" @session/a "), "workspace_ref", "finalize", kDoc), "@session/a");

  auto resolved = resolve_session_ref(session, "@session/a//b/./c/", "OFFICE_FINAL_INVALID", "finalize", kDoc, ws, "h");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, session / "a/b/c");
  // The message comes from the path check, while the code and the hint are the caller's.
  auto bad = resolve_session_ref(session, "@session/../x", "OFFICE_FINAL_INVALID", "finalize", kDoc, ws,
                                 "Use a final_ref under the planned final/ directory.");
  ASSERT_FALSE(bad);
  EXPECT_EQ(parsed(bad.error()), (Json{{"action", "finalize"},
                                       {"artifact_type", "docx"},
                                       {"checked_path", nullptr},
                                       {"error_code", "OFFICE_FINAL_INVALID"},
                                       {"message", "Office refs cannot contain absolute paths or parent traversal."},
                                       {"repair_hint", "Use a final_ref under the planned final/ directory."},
                                       {"workspace_ref", *ws}}));

  struct SegmentCase {
    const char* ref;
    const char* segment;
    const char* checked_path;  // none when the segment is there
  };
  // The segment must equal a whole path component, so finalize does not pass for final, nor
  // builder2 for builder. It may stand directly below the session root. On failure checked_path is
  // the path without its @session/ prefix.
  for (const SegmentCase& c : {SegmentCase{"@session/outputs/documents/x/final/a.docx", "final", nullptr},
                               SegmentCase{"@session/final/a.docx", "final", nullptr},
                               SegmentCase{"@session/outputs/documents/x/finalize/a.docx", "final",
                                           "outputs/documents/x/finalize/a.docx"},
                               SegmentCase{"@session/x/builder2/b.py", "builder", "x/builder2/b.py"}}) {
    auto checked = ensure_ref_contains_segment(c.ref, c.segment, "OFFICE_FINAL_INVALID", "finalize", kDoc, ws);
    ASSERT_EQ(checked.has_value(), c.checked_path == nullptr) << c.ref;
    if (checked) continue;
    Json error = parsed(checked.error());
    EXPECT_EQ(error["checked_path"], c.checked_path);
    EXPECT_EQ(error["message"], std::string("Office ref must be under ") + c.segment + "/.");
    EXPECT_EQ(error["repair_hint"], "Use refs returned by office plan_workspace.");
  }
  // An unreadable ref reports its own path fault, not the missing folder.
  auto unreadable = ensure_ref_contains_segment("@session/", "final", "OFFICE_FINAL_INVALID", "finalize", kDoc, ws);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(parsed(unreadable.error())["message"], "Office refs must include a session-relative path.");

  const fs::path workspace = session / "outputs/documents/x";
  struct SubpathCase {
    fs::path path;
    const char* segment;
    bool inside;
  };
  // Stricter than the check on refs: session/final/a.docx has a final component but lies outside
  // the workspace, so it fails. The folder itself counts as inside. Here checked_path is the full
  // path.
  for (const SubpathCase& c : {SubpathCase{workspace / "final/a.docx", "final", true},
                               SubpathCase{workspace / "final", "final", true},
                               SubpathCase{workspace / "builder2/b.py", "builder", false},
                               SubpathCase{session / "final/a.docx", "final", false},
                               SubpathCase{workspace / "finalize/a.docx", "final", false}}) {
    auto checked = ensure_workspace_subpath(c.path, workspace, c.segment, "OFFICE_FINAL_INVALID", "finalize", kDoc, ws);
    ASSERT_EQ(checked.has_value(), c.inside) << c.path;
    if (checked) continue;
    Json error = parsed(checked.error());
    EXPECT_EQ(error["checked_path"], c.path.string());
    EXPECT_EQ(error["message"],
              std::string("Office ref must stay under the planned workspace ") + c.segment + "/ directory.");
    EXPECT_EQ(error["repair_hint"], "Use refs returned by office plan_workspace for the same workspace.");
  }
}

TEST(OfficeRefs, ChildRefsJoinTrimmedSegments) {
  // Trailing slashes of the base and slashes around a segment are dropped, so exactly one
  // separates the parts.
  EXPECT_EQ(ref_child("@session/outputs/documents/x///", {"/qa/"}), "@session/outputs/documents/x/qa");
  EXPECT_EQ(ref_child("@session/w", {"qa", "inspect-manifest.json"}), "@session/w/qa/inspect-manifest.json");
}

// The byte 0xFF is not valid UTF-8 and would not fit in JSON text, so it is replaced by U+FFFD,
// the bytes EF BF BD. An absent workspace is written as null instead of being left out.
TEST(OfficeErrors, KeysComeInByteOrderWithNullsAndLossyPaths) {
  EXPECT_EQ(office_error("OFFICE_QA_FAILED", "finalize", OfficeArtifactType::spreadsheet, std::nullopt,
                         fs::path("/s/bad\xff.xlsx"), "m", "h"),
            "{\"action\":\"finalize\",\"artifact_type\":\"xlsx\",\"checked_path\":\"/s/bad\xEF\xBF\xBD.xlsx\","
            "\"error_code\":\"OFFICE_QA_FAILED\",\"message\":\"m\",\"repair_hint\":\"h\",\"workspace_ref\":null}");
}

}  // namespace
}  // namespace ostrel::tools
