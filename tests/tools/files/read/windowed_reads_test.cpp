// cat, head and tail through the files tool on a fixture tree: windows, the
// read window record, the next read request chain, line endings, encodings
// and the refusal of paths outside the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/tool_fs.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::write_text;

// GoogleTest builds a new fixture object for each test, so the constructor writes a fresh tree
// every time and a test may change its files freely.
class WindowedReads : public test_support::FilesToolFixture {
 protected:
  WindowedReads() {
    std::string thousand;
    for (int i = 1; i <= 1000; ++i) thousand += "line " + std::to_string(i) + "\n";
    write_text(dir / "thousand.txt", thousand);
    write_text(dir / "crlf.txt", "one\r\ntwo\r\nthree");
    // The byte e9 followed by a newline is not valid UTF-8. It sits on the middle line, with valid
    // text before and after it.
    write_text(dir / "latin1.txt", "fine\ncaf\xe9\nfine again\n");
    write_text(dir / "empty.txt", "");
    write_text(dir / "photo.JPG", "not really a picture");
  }

  // The request falls back to thousand.txt when it names no path, which keeps the window tests
  // short. A failure is recorded and returned as a null Json.
  Json read(Json input) {
    input["path_ref"] = input.value("path_ref", "@session/thousand.txt");
    auto result = tool_fs(session, input);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json();
  }

  // An unexpected success returns an empty string, so a caller comparing the message fails too.
  std::string failure(Json input) {
    auto result = tool_fs(session, input);
    EXPECT_FALSE(result) << result->dump();
    return result ? "" : result.error();
  }

  // This picks out the fields that say which part of the file was returned. They must all be
  // present, since operator[] on a const Json does not insert a missing key.
  static Json window_of(const Json& result) {
    return Json{{"start_line", result["start_line"]}, {"end_line", result["end_line"]},
                {"total_lines", result["total_lines"]}, {"has_more", result["has_more"]},
                {"is_complete", result["is_complete"]}};
  }

  // This builds the whole expected request for thousand.txt. The end_offset key is left out when
  // there is no bound, not set to null, because the requests are compared as complete objects.
  static Json head_request(std::uint64_t offset, std::uint64_t lines, const char* reason,
                           std::optional<std::uint64_t> end_offset = std::nullopt) {
    Json input = {{"action", "head"}, {"path_ref", "@session/thousand.txt"}, {"offset", offset}, {"lines", lines}};
    if (end_offset) input["end_offset"] = *end_offset;
    return Json{{"tool_name", "files"}, {"input", input}, {"reason", reason}};
  }
};

TEST_F(WindowedReads, CatReturnsTheWholeTextFileWithItsLineEndings) {
  Json crlf = read({{"action", "cat"}, {"path_ref", "@session/crlf.txt"}});
  EXPECT_EQ(crlf["content"], "one\r\ntwo\r\nthree");
  EXPECT_EQ(crlf["type"], "text");
  EXPECT_EQ(crlf["content_kind"], "text");
  EXPECT_EQ(crlf["lines"], 3);
  // The carriage returns are counted: 3 + 2 + 3 + 2 + 5 = 15 bytes. The last line counts as a line
  // although no newline ends it.
  EXPECT_EQ(crlf["size"], 15);
  EXPECT_EQ(crlf["path"], (dir / "crlf.txt").string());
  EXPECT_EQ(window_of(crlf), (Json{{"start_line", 1}, {"end_line", 3}, {"total_lines", 3}, {"has_more", false},
                                   {"is_complete", true}}));
  EXPECT_TRUE(crlf["next_read_request"].is_null());

  Json empty = read({{"action", "cat"}, {"path_ref", "@session/empty.txt"}});
  EXPECT_EQ(window_of(empty), (Json{{"start_line", 0}, {"end_line", 0}, {"total_lines", 0}, {"has_more", false},
                                    {"is_complete", true}}));
  EXPECT_TRUE(empty["next_read_request"].is_null());
}

TEST_F(WindowedReads, CatOfAnImageGivesItsSizeAndTypeOnly) {
  // The content is plain text, so the type and MIME value must come from the name, whose capital
  // extension is accepted. The size is the file's 20 bytes.
  Json image = read({{"action", "cat"}, {"path_ref", "@session/photo.JPG"}});
  EXPECT_EQ(image, (Json{{"path", (dir / "photo.JPG").string()},
                         {"type", "image"},
                         {"content_kind", "image"},
                         {"mime", "image/jpeg"},
                         {"size", 20},
                         {"inline_data", false},
                         {"note", "Image binary omitted to avoid oversized requests. Use the file path directly."},
                         {"next_read_request", nullptr}}));
}

TEST_F(WindowedReads, HeadAndTailWindowsOfALongFile) {
  // In these cases has_more means that the file holds lines outside the window, on either side. It
  // can therefore be true while next is null, when the request's own end_offset leaves nothing
  // more to fetch.
  struct Case {
    Json input;
    const char* range;
    bool has_more;
    Json next;
  };
  // The default window is 320 lines, and a count of 0 is raised to 1. Offset 960 reaches the end
  // with 961-1000, so the next request goes back to 0 and stops at 960, where this window began.
  // With offset 10 and end_offset 5 the window is empty, and the next request asks for min(320, 5)
  // = 5 lines from the start. Tail does not move its window for an end_offset, but then offers no
  // next request.
  const Case cases[] = {
      {{{"action", "head"}}, "1-320", true, head_request(320, 320, "continue_after_returned_line_window")},
      {{{"action", "head"}, {"offset", 960}}, "961-1000", true, head_request(0, 320, "recover_unread_prefix", 960)},
      {{{"action", "head"}, {"offset", 10}, {"end_offset", 5}}, "0-0", true,
       head_request(0, 5, "continue_after_returned_line_window", 5)},
      {{{"action", "head"}, {"offset", 1000}}, "0-0", true, head_request(0, 320, "continue_after_returned_line_window")},
      {{{"action", "head"}, {"lines", 0}}, "1-1", true, head_request(1, 1, "continue_after_returned_line_window")},
      {{{"action", "head"}, {"lines", 5000}}, "1-1000", false, nullptr},
      {{{"action", "head"}, {"offset", 100}, {"lines", 50}, {"end_offset", 120}}, "101-120", true, nullptr},
      {{{"action", "tail"}, {"lines", 50}}, "951-1000", true, head_request(0, 50, "recover_unread_prefix", 950)},
      {{{"action", "tail"}, {"lines", 5000}}, "1-1000", false, nullptr},
      {{{"action", "tail"}, {"lines", 50}, {"end_offset", 900}}, "951-1000", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    Json result = read(c.input);
    EXPECT_EQ(result["range"], c.range);
    EXPECT_EQ(result["has_more"], c.has_more);
    EXPECT_EQ(result["is_complete"], !c.has_more);
    EXPECT_EQ(result["total_lines"], 1000);
    EXPECT_EQ(result["next_read_request"], c.next);
  }
}

TEST_F(WindowedReads, HeadResultShape) {
  Json result = read({{"action", "head"}, {"offset", 2}, {"lines", 2}});
  // The next request is covered by the table of windows above, so it is removed to compare the
  // remaining fields as one exact object.
  result.erase("next_read_request");
  EXPECT_EQ(result, (Json{{"path", (dir / "thousand.txt").string()},
                          {"content_kind", "text"},
                          {"content", "line 3\nline 4"},
                          {"lines", 2},
                          {"offset", 2},
                          {"range", "3-4"},
                          {"start_line", 3},
                          {"end_line", 4},
                          {"total_lines", 1000},
                          {"has_more", true},
                          {"is_complete", false}}));
  // An offset counts from the start of the file and is reported by head; a tail result has no such
  // key.
  EXPECT_FALSE(read({{"action", "tail"}}).contains("offset"));
}

TEST_F(WindowedReads, FollowingATailsChainReadsThePrefixInWindowsThenStops) {
  Json result = read({{"action", "tail"}, {"lines", 50}});
  std::string seen;
  int calls = 0;
  // The limit of 100 calls makes a chain that never ends fail on the count below and not hang the
  // test.
  while (!result["next_read_request"].is_null() && calls < 100) {
    // The suggested input is sent back unchanged, so each request must be complete in itself,
    // end_offset included.
    result = read(result["next_read_request"]["input"]);
    seen += result["range"].get<std::string>() + " ";
    ++calls;
  }
  // The tail covers 951-1000 and leaves 950 lines, which windows of 50 read in 950 / 50 = 19
  // calls. The last one ends at the bound of 950, so the tail is not read again.
  EXPECT_EQ(calls, 19);
  EXPECT_TRUE(seen.starts_with("1-50 51-100 ")) << seen;
  EXPECT_TRUE(seen.ends_with("901-950 ")) << seen;
}

TEST_F(WindowedReads, LineEndingsAndEncodings) {
  // Head and tail join their lines with a bare newline, whereas cat keeps the carriage returns.
  EXPECT_EQ(read({{"action", "head"}, {"path_ref", "@session/crlf.txt"}})["content"], "one\ntwo\nthree");
  EXPECT_EQ(read({{"action", "tail"}, {"path_ref", "@session/crlf.txt"}, {"lines", 2}})["content"], "two\nthree");

  for (const char* action : {"cat", "head", "tail"}) {
    SCOPED_TRACE(action);
    // The bad byte lies outside a one-line window too.
    EXPECT_EQ(failure({{"action", action}, {"path_ref", "@session/latin1.txt"}, {"lines", 1}}),
              "stream did not contain valid UTF-8");
  }
  Json empty_tail = read({{"action", "tail"}, {"path_ref", "@session/empty.txt"}});
  EXPECT_EQ(empty_tail["range"], "0-0");
  EXPECT_EQ(empty_tail["has_more"], false);
  EXPECT_TRUE(empty_tail["next_read_request"].is_null());
}

// A read returns at most the window of text: whole lines up to it, the rest
// left to the next read, and a first line longer than it cut between
// characters. A file of exactly the window is read whole.
TEST_F(WindowedReads, ReadsOfAFileLargerThanTheWindowReturnWholeLinesUpToIt) {
  const std::uint64_t window = files_read_window_bytes;
  // The 98 characters and the two bytes of CRLF make 100 bytes a line, so bytes turn into lines by
  // dividing by 100.
  const std::string row(98, 'r');
  std::string rows;  // lines of 100 bytes with CRLF endings, past the window
  while (rows.size() <= window + 1000) rows += row + "\r\n";
  write_text(dir / "rows.txt", rows);
  // Here fit is rounded down, as a line that would cross the window's edge is left out. The text
  // runs more than 1000 bytes past the window, so at least ten lines remain for the next read.
  const std::uint64_t all = rows.size() / 100, fit = window / 100;
  const Json cat = read({{"action", "cat"}, {"path_ref", "@session/rows.txt"}});
  // The texts are compared inside EXPECT_TRUE so that a failure does not print two strings of the
  // window's size.
  EXPECT_TRUE(cat["content"] == rows.substr(0, fit * 100)) << "whole lines, their endings kept";
  EXPECT_EQ(cat["lines"], fit);
  EXPECT_EQ(cat["size"], fit * 100);
  EXPECT_EQ(window_of(cat), (Json{{"start_line", 1}, {"end_line", fit}, {"total_lines", all}, {"has_more", true},
                                  {"is_complete", false}}));
  // The rest of a cut cat is offered as a head request, since it can start at an offset. It asks
  // for all the remaining lines at once, and the window limits that read again.
  EXPECT_EQ(cat["next_read_request"]["input"],
            (Json{{"action", "head"}, {"path_ref", "@session/rows.txt"}, {"offset", fit}, {"lines", all - fit}}));

  // These 2000 lines take 200,000 bytes, so the check relies on a window of at least that size.
  const Json head = read({{"action", "head"}, {"path_ref", "@session/rows.txt"}, {"offset", 1}, {"lines", 2000}});
  EXPECT_EQ(head["lines"], 2000) << "a window of short lines is held whole";
  // Lines of 10 KiB: 2000 of them pass the window, so head and tail hold what fits.
  std::string wide;
  // Each line is 10,239 characters and a newline, 10,240 bytes, and 2000 of them make 20,480,000
  // bytes. The window must stay below that for the cuts tested next.
  for (int i = 0; i < 2000; ++i) wide += std::string(10239, 'w') + "\n";
  write_text(dir / "wide.txt", wide);
  const std::uint64_t wide_fit = window / 10240;
  const Json wide_head = read({{"action", "head"}, {"path_ref", "@session/wide.txt"}, {"lines", 2000}});
  EXPECT_EQ(wide_head["lines"], wide_fit);
  EXPECT_EQ(wide_head["has_more"], true);
  // The next offset follows the lines really returned, not the 2000 asked for; otherwise the lines
  // that did not fit would be skipped.
  EXPECT_EQ(wide_head["next_read_request"]["input"]["offset"], wide_fit);
  const Json wide_tail = read({{"action", "tail"}, {"path_ref", "@session/wide.txt"}, {"lines", 2000}});
  // Tail gives up lines at the front and keeps the end of the file. If 100 lines fitted, the range
  // would be 1901-2000.
  EXPECT_EQ(wide_tail["range"], std::to_string(2000 - wide_fit + 1) + "-2000");
  EXPECT_LE(wide_tail["content"].get_ref<const std::string&>().size(), window);

  // One line longer than the window, a character across its edge.
  std::string line(window - 1, 'a');
  // The two-byte character starts on the window's last byte and ends one byte past it. The cut
  // must fall before it, at window - 1 bytes, or the content would end in half a character.
  line += "\xc3\xa9 and more";
  write_text(dir / "one_line.txt", line);
  for (const char* action : {"cat", "head", "tail"}) {
    SCOPED_TRACE(action);
    const Json cut = read({{"action", action}, {"path_ref", "@session/one_line.txt"}});
    EXPECT_TRUE(cut["content"] == std::string(window - 1, 'a')) << "cut before the character";
    EXPECT_EQ(cut["end_line"], 1);
  }
  EXPECT_EQ(read({{"action", "cat"}, {"path_ref", "@session/one_line.txt"}})["has_more"], true);

  // The newline brings the file to exactly the window's size, which still fits. A limit that
  // excluded its own value would report more to read.
  write_text(dir / "exact.txt", std::string(window - 1, 'e') + "\n");
  const Json exact = read({{"action", "cat"}, {"path_ref", "@session/exact.txt"}});
  EXPECT_EQ(exact["size"], window);
  EXPECT_EQ(exact["has_more"], false);
}

TEST_F(WindowedReads, ReadingAPythonScriptRemembersItsReference) {
  write_text(dir / "tool.py", "print(1)\n");
  read({{"action", "head"}, {"path_ref", "@session/tool.py"}});
  read({{"action", "grep"}, {"path_ref", "@session/tool.py"}, {"pattern", "print"}});
  read({{"action", "cat"}, {"path_ref", "@session/thousand.txt"}});
  // Head and grep on the same script leave one entry, so a repeated reference is not added twice.
  // The text file adds none, and the entry is the handle path as the caller wrote it.
  EXPECT_EQ(session.current_turn_python_source_refs, std::vector<std::string>{"@session/tool.py"});
}

TEST_F(WindowedReads, MissingFilesAndEscapesAreRefused) {
  for (const char* action : {"cat", "head", "tail"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(failure({{"action", action}, {"path_ref", "@session/nope.txt"}}),
              "File not found: " + (dir / "nope.txt").string());
    // Any refusal will do for the escaping path, so the check asks for an error without fixing its
    // text.
    EXPECT_NE(failure({{"action", action}, {"path_ref", "@session/../../.ssh/id_rsa"}}), "");
  }
  write_text(home.path() / "outside.txt", "secret\n");
  // The link's own path lies inside the session and its target exists, so neither the name nor a
  // missing file can cause the refusal. It has to come from following the link to where it leads.
  fs::create_symlink(home.path() / "outside.txt", dir / "link_out.txt");
  std::string refused = failure({{"action", "cat"}, {"path_ref", "@session/link_out.txt"}});
  EXPECT_NE(refused.find("PATH_HANDLE"), std::string::npos) << refused;
}

}  // namespace
}  // namespace ostrel::tools
