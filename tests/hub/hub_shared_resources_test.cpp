// Sharing's local half: staging a received package (the request table and
// what is written), and reading a session HTML file or an exported package
// for upload (the path table, the size boundaries, links and ambiguity).
#include "hub/hub_shared_resources.hpp"

#include <gtest/gtest.h>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::hub {
namespace {

namespace fs = std::filesystem;

// Minimal SKILL.md with a name and a description, used wherever a package should pass or should
// fail for some other reason.
const std::string shared_skill_md = "---\nname: demo\ndescription: Demo\n---\n";

// Fixture with a temporary home that holds two sessions. Most HTML requests run against s1, and s2
// supplies a real file that must stay out of reach from there.
class SharedResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // This content is 6 + 6 + 7 = 19 bytes long, the size that the upload test expects in its
    // JSON.
    test::write_text(session("s1") / "report.html", "<html>report</html>");
    test::write_text(session("s2") / "other.html", "<html>other</html>");
  }
  fs::path root() const { return home.user_data_root(); }
  fs::path session(const std::string& id) const { return root() / "sessions" / id; }
  fs::path imports() const { return root() / "cache" / "skill-imports"; }
  fs::path exports() const { return root() / "exports" / "skills"; }
  // A missing import folder counts as empty, because a refused request may leave it uncreated. The
  // names come in no fixed order, so tests compare their count or an empty list.
  std::vector<std::string> imported() const {
    std::vector<std::string> names;
    if (!fs::exists(imports())) return names;
    for (const auto& item : fs::directory_iterator(imports())) names.push_back(item.path().filename());
    return names;
  }
  // Builds a request that is valid apart from the bytes, so a case can vary the package alone.
  static StageSharedSkillPackageRequest stage(const std::string& bytes) {
    return {.share_code = "code1", .filename = "demo.skill", .content_type = "application/zip",
            .data_base64 = infra::base64_encode(bytes)};
  }
  static PrepareSharedResourceUploadFileRequest html(const std::string& file_path) {
    return {.share_type = "html", .session_id = "s1", .file_path = file_path};
  }
  // Turns either outcome into one string for the tables. The "ok:" prefix keeps a returned file
  // name from being mistaken for an error code.
  std::string prepare_error(const PrepareSharedResourceUploadFileRequest& request) const {
    auto prepared = prepare_shared_resource_upload_file_impl(request);
    return prepared ? "ok:" + prepared->filename : prepared.error();
  }

  test::TempHome home;
};

TEST_F(SharedResources, StageRequestsThatWriteNothing) {
  const std::string good = test::make_zip({{"SKILL.md", shared_skill_md}});
  // Copies the valid request and changes the copy, so each such case differs from an accepted one
  // only in what its lambda sets.
  const auto with = [&](auto change) {
    StageSharedSkillPackageRequest request = stage(good);
    change(request);
    return request;
  };
  const std::string encoded = infra::base64_encode(good);
  struct Case {
    const char* label;
    StageSharedSkillPackageRequest request;
    std::string error;  // a prefix for the texts with a detail
  };
  // 20 MiB is 20 * 1024 * 1024 = 20971520 bytes, so 20971521 is the first size refused. Those
  // bytes are no zip either, so the answer also shows that size is checked before the archive is
  // read. A climbing entry is refused both before and after SKILL.md, which means that finding
  // SKILL.md must not end the scan. A code of slashes gets another error than a blank one, as it
  // has text but nothing usable.
  const std::vector<Case> cases{
      {"blank code", with([](auto& r) { r.share_code = "  "; }), "SHARED_SKILL_IMPORT_SHARE_CODE_REQUIRED"},
      {"code of slashes", with([](auto& r) { r.share_code = "///"; }), "SHARED_SKILL_IMPORT_SHARE_CODE_INVALID"},
      {"empty content type", with([](auto& r) { r.content_type = ""; }), "SHARED_SKILL_IMPORT_CONTENT_TYPE_UNSUPPORTED"},
      {"text content type", with([](auto& r) { r.content_type = "text/plain"; }),
       "SHARED_SKILL_IMPORT_CONTENT_TYPE_UNSUPPORTED"},
      {"text file name", with([](auto& r) { r.filename = "notes.txt"; }), "SHARED_SKILL_IMPORT_FILE_TYPE_UNSUPPORTED"},
      {"line break in base64", with([&](auto& r) { r.data_base64 = encoded.substr(0, 8) + "\n" + encoded.substr(8); }),
       "SHARED_SKILL_IMPORT_BASE64_INVALID: "},
      {"no padding", stage("abcd"), ""},  // replaced below
      {"empty data", with([](auto& r) { r.data_base64 = ""; }), "SHARED_SKILL_IMPORT_FILE_EMPTY"},
      {"20 MiB and one byte", stage(std::string(20971521, 'x')), "SHARED_SKILL_IMPORT_FILE_TOO_LARGE"},
      {"not a zip", stage("plain text"), "SHARED_RESOURCE_SKILL_PACKAGE_ZIP_INVALID: Not a zip archive"},
      {"no SKILL.md", stage(test::make_zip({{"README.md", "r"}})), "SHARED_RESOURCE_SKILL_PACKAGE_SKILL_MD_REQUIRED"},
      {"lower-case skill.md only", stage(test::make_zip({{"skill.md", shared_skill_md}})),
       "SHARED_RESOURCE_SKILL_PACKAGE_SKILL_MD_REQUIRED"},
      {"climbing entry first", stage(test::make_zip({{"../x", "x"}, {"SKILL.md", shared_skill_md}})),
       "SHARED_RESOURCE_SKILL_PACKAGE_PATH_FORBIDDEN"},
      {"climbing entry after SKILL.md", stage(test::make_zip({{"SKILL.md", shared_skill_md}, {"../../x", "x"}})),
       "SHARED_RESOURCE_SKILL_PACKAGE_PATH_FORBIDDEN"},
  };
  // Taken by copy, because the table is const and the padding case fills in its request and error
  // here.
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    if (std::string(c.label) == "no padding") {
      std::string unpadded = encoded;
      while (unpadded.ends_with('=')) unpadded.pop_back();
      // Valid base64 has a length divisible by 4. If the text had no "=" to strip, its length
      // still is, so one more character goes: 8 becomes 7. Either way the length ends up invalid,
      // whatever the size of the zip.
      if (unpadded.size() % 4 == 0) unpadded.pop_back();
      c.request = with([&](auto& r) { r.data_base64 = unpadded; });
      c.error = "SHARED_SKILL_IMPORT_BASE64_INVALID: ";
    }
    auto staged = stage_shared_skill_package_impl(c.request);
    ASSERT_FALSE(staged);
    // An expected text ending in ": " is matched as a prefix, since a detail follows it. Other
    // texts must match whole.
    EXPECT_TRUE(c.error.ends_with(": ") ? staged.error().starts_with(c.error) : staged.error() == c.error)
        << staged.error();
    // The cases share one home, so a file written by any refused request would show up here.
    EXPECT_EQ(imported(), std::vector<std::string>{});
  }
  // A ".." that steps back out of a folder it entered still names SKILL.md.
  auto accepted = stage_shared_skill_package_impl(stage(test::make_zip({{"a/../SKILL.md", shared_skill_md}})));
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->name, "demo.skill");
  // The one file is the accepted package; the refused requests before it added none.
  EXPECT_EQ(imported().size(), 1u);
}

TEST_F(SharedResources, StagedFileNameAndBytes) {
  const std::string package = test::make_zip({{"pack/SKILL.md", shared_skill_md}});
  // Each field is valid but untidy. The code is trimmed and its space and slash become dashes,
  // giving "a-b-c". The file name loses its folder part, then the space and both brackets become
  // dashes: "x (1).skill" turns into "x--1-.skill". The content type has capitals and a parameter,
  // and the data carries a data URL prefix that must go before decoding.
  StageSharedSkillPackageRequest request{.share_code = " a b/c ", .filename = "../x (1).skill",
                                         .content_type = "Application/Zip; charset=binary",
                                         .data_base64 = "data:application/zip;base64," + infra::base64_encode(package)};
  auto first = stage_shared_skill_package_impl(request);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->name, "x--1-.skill");
  // The size is that of the decoded package, not of the base64 text.
  EXPECT_EQ(first->size, package.size());
  const fs::path path(first->path);
  EXPECT_EQ(path.parent_path(), imports());
  const std::string file = path.filename();
  EXPECT_TRUE(file.starts_with("a-b-c-") && file.ends_with("-x--1-.skill")) << file;
  // The stored name is code, a 36-character part and file name: 6 + 36 + 12 = 54 characters.
  EXPECT_EQ(file.size(), std::string("a-b-c-").size() + 36 + std::string("-x--1-.skill").size());
  EXPECT_EQ(test::read_text(path), package);
  // The staged package is the program's own: owner-only, whatever the umask.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The folder is closed to others as well. Masking with perms::all compares only the read, write
  // and execute bits and ignores special ones such as set-group-ID.
  EXPECT_EQ(fs::status(imports()).permissions() & fs::perms::all, fs::perms::owner_all);
  // Staging the same request again must give a new path, so an earlier package is never
  // overwritten.
  auto second = stage_shared_skill_package_impl(request);
  ASSERT_TRUE(second);
  EXPECT_NE(second->path, first->path);
  EXPECT_EQ(imported().size(), 2u);
}

TEST_F(SharedResources, HtmlUploadPaths) {
  test::write_text(session("s1") / "REPORT.HTM", "<p>upper</p>");
  // The name contains ".html" but its extension is ".bak", so a check that merely searched the
  // name would let it through.
  test::write_text(session("s1") / "a.html.bak", "x");
  test::write_text(session("s1") / "sub1" / "page.html", "one");
  test::write_text(session("s1") / "sub2" / "page.html", "two");
  test::write_text(session("s1") / "only" / "single.html", "single");
  // The link points to an acceptable file in the same session, so the refusal below can only be
  // about its being a link.
  fs::create_symlink(session("s1") / "report.html", session("s1") / "link.html");
  const fs::path exact = session("s1") / "exact.html";
  test::write_text(exact, "");
  // resize_file needs an existing file, hence the empty write first. Growing it sets the size
  // without building the content in memory, and the pair exact and over covers both sides of the
  // limit.
  fs::resize_file(exact, shared_html_max_bytes);
  const fs::path over = session("s1") / "over.html";
  test::write_text(over, "");
  fs::resize_file(over, shared_html_max_bytes + 1);

  // The share type may have spaces and capitals, and "@session/" stands for the folder of the
  // session.
  auto prepared = prepare_shared_resource_upload_file_impl(
      {.share_type = " HTML ", .session_id = "s1", .file_path = "@session/report.html"});
  ASSERT_TRUE(prepared) << prepared.error();
  // Compares the whole JSON text, so field names and their order are fixed along with the values.
  EXPECT_EQ(infra::write_json(*prepared).dump(),
            R"({"filename":"report.html","content_type":"text/html","file_size":19,"data_base64":")" +
                infra::base64_encode("<html>report</html>") + "\"}");

  // Both base folders hold a page.html, one given as a plain relative path and the other with
  // "@session/". Two different files fit the name, so the request must fail instead of picking
  // one.
  PrepareSharedResourceUploadFileRequest ambiguous = html("page.html");
  ambiguous.base_dir = "sub1";
  ambiguous.base_dirs = std::vector<std::string>{"@session/sub2"};
  // Here the absolute, relative and "@session/" forms all name the same folder. They lead to one
  // file, so repeating it must not count as ambiguous.
  PrepareSharedResourceUploadFileRequest same_folder = html("single.html");
  same_folder.base_dir = (session("s1") / "only").string();
  same_folder.base_dirs = std::vector<std::string>{"only", "@session/only"};
  PrepareSharedResourceUploadFileRequest unknown_type = html("report.html");
  unknown_type.share_type = "pdf";
  // A blank session id is reported as missing, while "s9" is a proper id without a folder and gets
  // a different error.
  PrepareSharedResourceUploadFileRequest no_session = html("report.html");
  no_session.session_id = " ";
  PrepareSharedResourceUploadFileRequest missing_session = html("report.html");
  missing_session.session_id = "s9";
  // The s2 file exists, yet it is refused both ways: as an unsafe path when reached with "..", and
  // as outside the session when given in full. "sub1" has no HTML extension either, but the answer
  // is NOT_REGULAR, so the kind of file is checked before its type. "@session" alone names the
  // folder and counts as no path.
  const std::vector<std::pair<PrepareSharedResourceUploadFileRequest, std::string>> cases{
      {html("@session"), "SHARED_RESOURCE_FILE_PATH_REQUIRED"},
      {html("  "), "SHARED_RESOURCE_FILE_PATH_REQUIRED"},
      {html("@session/../x.html"), "SHARED_RESOURCE_UNSAFE_RELATIVE_PATH"},
      {html("../s2/other.html"), "SHARED_RESOURCE_UNSAFE_RELATIVE_PATH"},
      {html("exact.html"), "ok:exact.html"},
      {html("over.html"), "SHARED_RESOURCE_FILE_TOO_LARGE"},
      {html("REPORT.HTM"), "ok:REPORT.HTM"},
      {html("a.html.bak"), "SHARED_RESOURCE_FILE_TYPE_UNSUPPORTED"},
      {html("link.html"), "SHARED_RESOURCE_FILE_SYMLINK_NOT_ALLOWED"},
      {html("missing.html"), "SHARED_RESOURCE_FILE_NOT_FOUND"},
      {html("sub1"), "SHARED_RESOURCE_FILE_NOT_REGULAR"},
      {html((session("s2") / "other.html").string()), "SHARED_RESOURCE_FILE_OUTSIDE_SESSION"},
      {ambiguous, "SHARED_RESOURCE_RELATIVE_PATH_AMBIGUOUS: page.html"},
      {same_folder, "ok:single.html"},
      {unknown_type, "SHARED_RESOURCE_SHARE_TYPE_UNSUPPORTED"},
      {no_session, "SHARED_RESOURCE_SESSION_ID_REQUIRED"},
      {missing_session, "SHARED_RESOURCE_SESSION_NOT_FOUND"},
  };
  for (const auto& [request, expected] : cases) {
    SCOPED_TRACE(request.file_path);
    EXPECT_EQ(prepare_error(request), expected);
  }
}

TEST_F(SharedResources, SkillPackageUploadPaths) {
  // A stored package padded to exactly 20 MiB.
  const std::string probe = test::make_zip({{"SKILL.md", shared_skill_md}, {"pad.bin", "x"}});
  // The probe has one byte of padding, so probe.size() - 1 is the fixed overhead of the archive.
  // With an overhead of 250 bytes the padding would be 20971520 - 250 = 20971270. This works only
  // while entries are stored uncompressed under the same names, which the assertion below
  // confirms.
  const std::string exact = test::make_zip(
      {{"SKILL.md", shared_skill_md}, {"pad.bin", std::string(shared_skill_package_max_bytes - (probe.size() - 1), 'x')}});
  ASSERT_EQ(exact.size(), shared_skill_package_max_bytes);
  test::write_text(exports() / "demo.skill", exact);
  // Right folder and right extension, so only the climbing entry inside can cause the refusal:
  // packages are inspected on upload as well as on staging.
  test::write_text(exports() / "unsafe.zip", test::make_zip({{"SKILL.md", shared_skill_md}, {"../../.bashrc", "x"}}));
  test::write_text(exports() / "notes.txt", "x");
  // A valid package in the wrong place, so its refusal depends on location alone.
  test::write_text(root() / "elsewhere.skill", test::make_zip({{"SKILL.md", shared_skill_md}}));
  // Sets no session id, which the HTML requests need and skill packages do without.
  const auto skill = [](const std::string& path) {
    return PrepareSharedResourceUploadFileRequest{.share_type = "skill", .file_path = path};
  };
  auto prepared = prepare_shared_resource_upload_file_impl(skill((exports() / "demo.skill").string()));
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->content_type, "application/zip");
  // A package of exactly the maximum size is still accepted.
  EXPECT_EQ(prepared->file_size, shared_skill_package_max_bytes);
  // A bare name isn't looked up in the export folder, although demo.skill exists there.
  EXPECT_EQ(prepare_error(skill("demo.skill")), "SHARED_RESOURCE_SKILL_PACKAGE_OUTSIDE_EXPORTS");
  EXPECT_EQ(prepare_error(skill((exports() / "unsafe.zip").string())), "SHARED_RESOURCE_SKILL_PACKAGE_PATH_FORBIDDEN");
  EXPECT_EQ(prepare_error(skill((exports() / "notes.txt").string())), "SHARED_RESOURCE_FILE_TYPE_UNSUPPORTED");
  EXPECT_EQ(prepare_error(skill((root() / "elsewhere.skill").string())), "SHARED_RESOURCE_SKILL_PACKAGE_OUTSIDE_EXPORTS");
  // The path begins with the export folder, but the two ".." lead back to the data root, to the
  // same file as in the check above. Comparing the leading text alone would accept it, so the path
  // has to be resolved before its folder is judged.
  EXPECT_EQ(prepare_error(skill((exports() / ".." / ".." / "elsewhere.skill").string())),
            "SHARED_RESOURCE_SKILL_PACKAGE_OUTSIDE_EXPORTS");
}

}  // namespace
}  // namespace ostrel::hub
