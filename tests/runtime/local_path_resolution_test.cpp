/*
 * Runs local path resolution against a real folder tree that is built anew under a temporary home
 * for each test. The main table expands placeholders in its inputs and expected results, calls the
 * resolver with or without a session, and folds success and failure into one string to compare.
 * The later tests cover the order of base folder and working folder, then call the narrower
 * helpers directly: the image fallback, the trailing path search and the clean-up of base folders.
 * They share the fixture's tree, so a file added there can turn a match that was unique into an
 * ambiguous one.
 */
#include "runtime/local_path_resolution.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;

// Missing parent folders are created first because std::ofstream cannot do it. The temporary
// stream closes at the end of its statement, so the file is complete on return.
void write_file(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop. The searched text must not be empty, since an empty string is found at every
// position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class LocalPathResolution : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  // The canonical form matters because expected paths are compared as text, and a temporary folder
  // reached through a link would give two spellings of one file. The paths below are initialized
  // in declaration order, so home has to stay first, then h, then the folders built from it.
  fs::path h = fs::canonical(home.path());
  fs::path ws = h / "ws";           // the session workspace the interface knows
  fs::path outside = h / "outside";  // a folder no handle covers
  SessionState session;

  void SetUp() override {
    home.set_env("HOME", h.string());
    write_file(h / "base1/doc.md");
    write_file(h / "base1/only1.txt");
    write_file(h / "base1/shared.txt");
    write_file(h / "base2/shared.txt");
    fs::create_directories(h / "base2/sub");
    // Gives base1 a second name, so that one file can be reached through two base folders and
    // still has to count as a single match.
    fs::create_directory_symlink(h / "base1", h / "link_base");
    write_file(h / "Documents/Ostrel/in_root.txt");
    write_file(ws / "notes.txt");
    write_file(ws / "deep/images/a.png");
    // This copy and the next share the trailing part images/c.png, so a search for that suffix
    // meets two files and has to report none.
    write_file(ws / "dup1/images/c.png");
    write_file(ws / "dup2/images/c.png");
    // Exists once and only below deep, which shows that a bare file name is not searched for:
    // "@session/zz.png" must fail although the match would be unique.
    write_file(ws / "deep/zz.png");
    write_file(outside / "f.txt");
    // A link inside the workspace that leads out of it. The table expects the path through it to
    // resolve and to keep the link's name, as ws/out/f.txt.
    fs::create_directory_symlink(outside, ws / "out");
    write_file(h / "uploads/gone.pdf");

    session.id = "s1";
    session.session_dir = ws;
    register_path_handle(session, "@upload:gone",
                         PathHandleEntry{h / "uploads/gone.pdf", PathHandleKind::upload, true, false, false});
    // The file is there while its handle is registered and is gone afterwards. That gives a
    // registered handle without a file, which must report "File not found" and not the error for
    // an unregistered handle.
    fs::remove(h / "uploads/gone.pdf");
  }

  // "{h}" stands for the home folder, "{root}" for the user-data root.
  std::string expand(const std::string& text) const {
    return replace_all(replace_all(text, "{root}", (h / "Documents/Ostrel").string()), "{h}", h.string());
  }
};

TEST_F(LocalPathResolution, Table) {
  struct Case {
    const char* path;
    // An unset value means that the interface sent no folder, which is a case of its own:
    // "@session/notes.txt" without a session then fails for want of a workspace.
    std::optional<std::string> base_dir;
    std::vector<std::string> base_dirs;
    std::vector<std::string> base_refs;
    bool with_session;
    std::string found;  // "ok:<path>" or "err:<text>"
  };
  const std::string b1 = "{h}/base1", b2 = "{h}/base2";
  // Example of the duplicate rule: "shared.txt" with base1 and base2 finds two different files and
  // is ambiguous. With base1 and link_base both candidates are the same file, the blank and
  // relative entries drop out, and the result is base1/shared.txt.
  const Case cases[] = {
      // Absolute and "~" paths are taken as they are.
      {"{h}/base2/shared.txt", "{h}/ws", {b1}, {}, false, "ok:{h}/base2/shared.txt"},
      {"~/base1/doc.md", std::nullopt, {}, {}, false, "ok:{h}/base1/doc.md"},
      {"{h}/base1/none.txt", std::nullopt, {}, {}, false,
       "err:File not found: {h}/base1/none.txt (checked {root} and other locations)"},
      // Relative to the base folders: unique, ambiguous, the same file twice.
      {"only1.txt", std::nullopt, {b1, b2}, {}, false, "ok:{h}/base1/only1.txt"},
      {"shared.txt", std::nullopt, {b1, b2}, {}, false,
       "err:Relative path 'shared.txt' is ambiguous across multiple local roots"},
      {"shared.txt", b1, {"{h}/link_base", "  ", "relative/dir"}, {}, false, "ok:{h}/base1/shared.txt"},
      {"only1.txt", std::nullopt, {"{h}/link_base"}, {}, false, "ok:{h}/base1/only1.txt"},
      // The user-data root and nothing at all.
      {"in_root.txt", std::nullopt, {b2}, {}, false, "ok:{root}/in_root.txt"},
      {"nowhere.txt", std::nullopt, {b1}, {}, false,
       "err:File not found: nowhere.txt (checked {root} and other locations)"},
      // Base references: a file gives its folder, a folder itself, a relative one its match.
      {"only1.txt", std::nullopt, {}, {"{h}/base1/doc.md"}, false, "ok:{h}/base1/only1.txt"},
      {"only1.txt", std::nullopt, {}, {"~/base1"}, false, "ok:{h}/base1/only1.txt"},
      {"only1.txt", std::nullopt, {b2}, {"  ", "sub"}, false,
       "err:File not found: only1.txt (checked {root} and other locations)"},
      {"only1.txt", std::nullopt, {}, {"@upload:x"}, false,
       "err:Unsupported local preview handle: @upload:x (session context required)"},
      {"only1.txt", std::nullopt, {b1, b2}, {"shared.txt"}, false,
       "err:Relative path 'shared.txt' is ambiguous across multiple local roots"},
      // "@session" without a session: the base folder stands in.
      {"@session/notes.txt", "{h}/ws", {}, {}, false, "ok:{h}/ws/notes.txt"},
      {"  @SESSION / notes.txt ", "~/ws", {}, {}, false, "ok:{h}/ws/notes.txt"},
      {"@session", "{h}/ws", {}, {}, false, "ok:{h}/ws"},
      {"@session/notes.txt", std::nullopt, {}, {}, false,
       "err:Session handle '@session/notes.txt' requires a session workspace"},
      {"@session/notes.txt", "rel/ws", {}, {}, false,
       "err:Session workspace must be an absolute path, got 'rel/ws'"},
      {"@upload:x/a.txt", "{h}/ws", {}, {}, false,
       "err:Unsupported local preview handle: @upload:x (session context required)"},
      // A moved "@session" file is searched for by its trailing components.
      {"@session/images/a.png", "{h}/ws", {}, {}, false, "ok:{h}/ws/deep/images/a.png"},
      {"@session/images/c.png", "{h}/ws", {}, {}, false, "err:File not found: @session/images/c.png"},
      {"@session/zz.png", "{h}/ws", {}, {}, false, "err:File not found: @session/zz.png"},
      {"@session/images/a.png", std::nullopt, {}, {}, true,
       "err:Session handle '@session/images/a.png' requires a session workspace"},
      // Suffix checks hold on every route.
      {"@session//etc/passwd", "{h}/ws", {}, {}, false,
       "err:PATH_HANDLE_SCOPE_VIOLATION: handle suffix '/etc/passwd' cannot be absolute"},
      {"@session/a/../notes.txt", "{h}/ws", {}, {}, true,
       "err:PATH_HANDLE_SCOPE_VIOLATION: handle suffix 'a/../notes.txt' cannot use '..'"},
      // With a session: its folder is the root; a refused "@session" path still resolves.
      {"@session/notes.txt", std::nullopt, {}, {}, true, "ok:{h}/ws/notes.txt"},
      {"@session/out/f.txt", std::nullopt, {}, {}, true, "ok:{h}/ws/out/f.txt"},
      {"@upload:gone", "{h}/ws", {}, {}, true, "err:File not found: @upload:gone"},
      {"@upload:other", "{h}/ws", {}, {}, true,
       R"(err:{"error":"PATH_HANDLE_NOT_FOUND","error_code":"PATH_HANDLE_NOT_FOUND","hint":"Only handles explicitly listed in path_handles are valid.","message":"handle '@upload:other' is not registered for current turn/session","requested_handle":"@upload:other","requested_intent":"read","retryable":false,"suggested_read_ref":null,"suggested_write_ref":null})"},
      // A relative name in the named session's folder, also when the interface sends no folder.
      {"notes.txt", std::nullopt, {}, {}, true, "ok:{h}/ws/notes.txt"},
      {"notes.txt", "{h}/ws", {b1}, {}, true, "ok:{h}/ws/notes.txt"},
      {"only1.txt", std::nullopt, {b1}, {}, true, "ok:{h}/base1/only1.txt"},
      {"notes.txt", std::nullopt, {}, {}, false,
       "err:File not found: notes.txt (checked {root} and other locations)"},
      // Relative image paths are found under the session folder (or the base folder).
      {"images/a.png", std::nullopt, {}, {}, true, "ok:{h}/ws/deep/images/a.png"},
      {"images/a.png", "{h}/ws", {}, {}, false, "ok:{h}/ws/deep/images/a.png"},
      {"a.png", "{h}/ws", {}, {}, false, "err:File not found: a.png (checked {root} and other locations)"},
      {"images/c.png", "{h}/ws", {}, {}, false,
       "err:File not found: images/c.png (checked {root} and other locations)"},
  };
  // Inputs and expected text go through the same expansion, so a row holds for whatever folder the
  // temporary home gets. One session object serves all rows that ask for a session.
  for (const auto& c : cases) {
    LocalPathBases bases;
    if (c.base_dir) bases.base_dir = expand(*c.base_dir);
    for (const auto& d : c.base_dirs) bases.base_dirs.push_back(expand(d));
    for (const auto& r : c.base_refs) bases.base_refs.push_back(expand(r));
    std::string path = expand(c.path);
    auto got = resolve_existing_local_path_with_base(path, bases, c.with_session ? &session : nullptr);
    // The prefix keeps a returned path from passing for an error text, and lets a failed row print
    // what really came back.
    std::string shown = got ? "ok:" + got->string() : "err:" + got.error();
    EXPECT_EQ(shown, expand(c.found)) << "path: " << path;
  }
}

TEST_F(LocalPathResolution, BaseFolderWinsOverTheWorkingFolder) {
  fs::path cwd = h / "cwd";
  write_file(cwd / "only1.txt");
  write_file(cwd / "cwd_only.txt");
  // The working folder belongs to the whole process, so it is saved here and put back before the
  // checks; otherwise later tests would run inside a temporary folder.
  fs::path previous = fs::current_path();
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  LocalPathBases bases;
  bases.base_dirs = {(h / "base1").string()};
  // only1.txt exists in both base1 and the working folder. The base folder has to win outright,
  // without the ambiguity error that two base folders would cause.
  auto in_base = resolve_existing_local_path_with_base("only1.txt", bases, nullptr);
  auto in_cwd = resolve_existing_local_path_with_base("cwd_only.txt", bases, nullptr);
  fs::current_path(previous);
  // Comparing the whole result with a path makes an error simply unequal, so nothing is read from
  // a failed result.
  EXPECT_EQ(in_base, h / "base1/only1.txt");
  EXPECT_EQ(in_cwd, cwd / "cwd_only.txt");
}

TEST_F(LocalPathResolution, RelativeImageFallback) {
  struct Case {
    const char* reference;
    std::string found;  // "none", "ok:<path>" or "err:<text>"
  };
  // A reference needs at least one folder in front of the image name, so "a.png" gives none.
  // Handles, absolute paths, other file types and double matches give none too, while ".." is an
  // error and does not fall through silently.
  const Case cases[] = {
      {"images/a.png", "ok:{h}/ws/deep/images/a.png"},
      {"  deep/images/a.png ", "ok:{h}/ws/deep/images/a.png"},
      {"a.png", "none"},
      {"@session/images/a.png", "none"},
      {"{h}/ws/deep/images/a.png", "none"},
      {"images/a.txt", "none"},
      {"images/c.png", "none"},
      {"images/missing.png", "none"},
      {"x/../images/a.png", "err:PATH_HANDLE_SCOPE_VIOLATION: handle suffix 'x/../images/a.png' cannot use '..'"},
  };
  for (const auto& c : cases) {
    auto got = resolve_relative_preview_image_fallback_path(expand(c.reference), ws);
    // Two layers are unpacked here: the outer result tells an error from an answer, and the
    // optional inside it tells a found path from no match.
    std::string shown = !got ? "err:" + got.error() : (*got ? "ok:" + (*got)->string() : "none");
    EXPECT_EQ(shown, expand(c.found)) << c.reference;
  }
}

TEST_F(LocalPathResolution, TrailingPathSearchComparesWholeComponentsAndSkipsLinks) {
  write_file(h / "tree/a/b/c.txt");
  // The text of this path also ends in "b/c.txt", so comparing characters in place of whole
  // components would find a second match and lose the unique one.
  write_file(h / "tree/x/ab/c.txt");
  write_file(h / "tree/x/B/c.txt");
  // Following this link would reach a/b/c.txt again as linked/b/c.txt and spoil the unique match.
  fs::create_directory_symlink(h / "tree/a", h / "tree/linked");
  EXPECT_EQ(find_unique_handle_fallback_path(h / "tree", "b/c.txt"), h / "tree/a/b/c.txt");
  EXPECT_EQ(find_unique_handle_fallback_path(h / "tree", "a/b/c.txt"), h / "tree/a/b/c.txt");
  // Case counts: "B/c.txt" picks the file below x and "b/c.txt" the one below a.
  EXPECT_EQ(find_unique_handle_fallback_path(h / "tree", "B/c.txt"), h / "tree/x/B/c.txt");
  EXPECT_EQ(find_unique_handle_fallback_path(h / "tree", "c.txt"), std::nullopt);
  // The search root's own name is not part of what is compared, so a suffix that begins with
  // "tree" cannot match.
  EXPECT_EQ(find_unique_handle_fallback_path(h / "tree", "tree/a/b/c.txt"), std::nullopt);
  EXPECT_EQ(find_unique_handle_fallback_path(h / "missing", "b/c.txt"), std::nullopt);
}

TEST_F(LocalPathResolution, NormalizedBaseFoldersKeepOrderWithoutRepeats) {
  // The single folder comes first, trimmed and with "~" expanded to h/a; the same folder later in
  // the list is then a repeat and drops out, as do the empty and relative entries. The folder h/a
  // is never created, so entries need not exist.
  auto dirs = normalize_preview_base_dirs(" ~/a ", {"", "relative", "/x", (h / "a").string(), "/x", "~"});
  EXPECT_EQ(dirs, (std::vector<fs::path>{h / "a", "/x", h}));
}

}  // namespace
