/*
 * Saves chats through the session store, puts files with fixed times into their folders and
 * compares the whole list that build_outputs_index returns. Files are found through attachments in
 * messages and progress, through image assets in the saved runtime state and through a walk of the
 * folder; one found in several ways is listed once, and a chat record decides its source over the
 * walk. The list runs from newest to oldest, then by title, then by path. A session has to be
 * saved before its files are written, since saving yields the folder. The last test needs no
 * session and checks the file record and the collecting of paths from JSON.
 */
#include "runtime/session_outputs/outputs_index.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "infra/text/json.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_outputs/output_rules.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using namespace ostrel::runtime::session_outputs;
using ostrel::infra::OrderedJson;
using ostrel::test::write_text;

// Sets a file's modification time to `ms` after the epoch, without following links.
void set_mtime(const fs::path& path, std::uint64_t ms) {
  // Splits milliseconds into seconds and nanoseconds: 9900 becomes 9 s and 900'000'000 ns. The
  // first element is the access time, the second the modification time; both get the same value.
  timespec times[2] = {{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000},
                       {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class OutputsIndexBuild : public ostrel::test::SessionStoreTest {
 protected:
  SessionStore live;

  // Saves a chat, flushes the sessions index to its file and returns the session's folder. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  fs::path save(const std::string& id, const std::string& title, OrderedJson messages,
                OrderedJson progress = OrderedJson::object()) {
    StoredChatSession chat;
    chat.id = id;
    chat.title = title;
    chat.created_at = 1;
    chat.updated_at = 2;
    chat.messages = std::move(messages);
    chat.progress_by_message_id = std::move(progress);
    EXPECT_TRUE(save_chat_session_impl(live, chat));
    EXPECT_TRUE(flush_sessions_index());
    auto folder = select_canonical_session_folder(id);
    EXPECT_TRUE(folder && *folder);
    return **folder;
  }

  // The time is set after the text, because writing would replace it. The default text is one
  // byte, which is why the expected entries have size 1.
  fs::path file(const fs::path& path, std::uint64_t mtime, const std::string& text = "x") {
    write_text(path, text);
    set_mtime(path, mtime);
    return path;
  }
};

// The build records the time of the index file once it holds what the build
// read: the first build writes the index (missing before), the next finds it.
TEST_F(OutputsIndexBuild, NoSessionsGiveNoEntriesWithTheIndexFilesTime) {
  auto empty = build_outputs_index();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_GT(empty->built_at_ms, 0u);
  // Puts the index on disk for certain, so that the second build can find it and record its time.
  ASSERT_TRUE(flush_sessions_index());
  auto again = build_outputs_index();
  ASSERT_TRUE(again) << again.error();
  struct stat metadata {};
  ASSERT_EQ(::stat(index_file.c_str(), &metadata), 0);
  EXPECT_EQ(again->sessions_index_mtime, metadata_modified_ms(metadata));
  EXPECT_EQ(current_session_index_version()->file_mtime_ms, metadata_modified_ms(metadata));
}

// Three sessions cover the ways a file is found: Alpha through chat records, Beta through image
// assets, Gamma by the walk alone. Each folder also holds ordinary files that only the walk can
// find.
TEST_F(OutputsIndexBuild, ThreeSessionsMergedIntoOneListNewestFirst) {
  // The web address, the path outside the session and the folder named outputs must give no entry.
  // unmarked.pdf has no mark of a local file, so its record does not count and only the walk lists
  // it. The last attachment is found inside a payload, by its export-file key, and its
  // absolute_path may be relative.
  OrderedJson alpha_messages = OrderedJson::parse(R"([
    {"role": "assistant", "attachments": [
      {"pathOrUrl": "report.docx", "origin": "export_result"},
      {"pathOrUrl": "https://example.com/x.pdf", "sourceType": "local_path"},
      {"pathOrUrl": "/etc/hosts.pdf", "sourceType": "local_path"},
      {"pathOrUrl": "outputs", "sourceType": "local_path"},
      {"pathOrUrl": "unmarked.pdf", "sourceType": "remote"},
      {"kind": "bundle", "payload": {"absolute_path": "nested/deep.pdf", "artifactKey": "export-file:7"}}
    ]}
  ])");
  // The snake-case spelling of the same keys, in the progress records rather than the messages.
  OrderedJson alpha_progress = OrderedJson::parse(R"({"m1": [{"path_or_url": "notes.md", "source_type": "local_path"}]})");
  fs::path alpha = save("s-alpha", "Alpha", alpha_messages, alpha_progress);
  file(alpha / "report.docx", 9000);
  file(alpha / "unmarked.pdf", 8000);
  file(alpha / "nested" / "deep.pdf", 7000);
  file(alpha / "notes.md", 5000);
  // The files with time 9900 must all stay out. They are newer than every expected entry, so one
  // let through would stand at the top of the list.
  file(alpha / "outputs" / "presentations" / "job1" / "qa" / "render.png", 9900);
  file(alpha / "outputs" / "presentations" / "job1" / "final" / "deck.pptx", 6000);
  file(alpha / "scripts" / "build.pdf", 9900);
  file(alpha / "tool_results" / "tr.pdf", 9900);
  file(alpha / ".output_thumbnails" / "t.png", 9900);
  file(alpha / "data.json", 9900);
  file(alpha / "run.py", 9900);
  file(alpha / "a.log", 9900);
  file(alpha / "chat.md", 9900);
  write_text(home.path() / "outside.pdf", "secret");
  // Neither the link nor the file it leads to may be listed.
  fs::create_symlink(home.path() / "outside.pdf", alpha / "link.pdf");

  // The chat names dog's preview but not cat's. So dog-preview.png gets an entry of its own
  // besides being a preview, while cat-preview.png appears only as the previewPath of cat.png.
  fs::path beta = save("s-beta", "Beta", OrderedJson::parse(R"([{"attachments": [
    {"pathOrUrl": "images/dog-preview.png", "origin": "export_result"}]}])"));
  file(beta / "photos" / "cat.png", 4000);
  file(beta / "images" / "cat-preview.png", 9500);
  file(beta / "photos" / "dog.png", 3000);
  file(beta / "images" / "dog-preview.png", 2000);
  file(beta / "table.csv", 5000);
  // The build gets image assets from the runtime state saved on disk, so a state is put together
  // here and persisted before the build.
  SessionState beta_state;
  beta_state.id = "s-beta";
  beta_state.session_dir = beta;
  for (const auto& [name, preview] : {std::pair{"cat", "cat-preview"}, std::pair{"dog", "dog-preview"}}) {
    SessionImageAsset asset;
    asset.image_ref = std::string("@image:") + name;
    asset.source_type = "local";
    asset.original_source = (beta / "photos" / (std::string(name) + ".png")).string();
    asset.mime = "image/png";
    asset.preview_source = {"local", (beta / "images" / (std::string(preview) + ".png")).string(), "image/png"};
    beta_state.image_assets[asset.image_ref] = asset;
  }
  ASSERT_TRUE(persist_session_runtime_state(beta_state));

  fs::path gamma = save("s-gamma", "Gamma", OrderedJson::array());
  file(gamma / "summary.txt", 5000);
  // Damages the saved chat after the fact. The session must still be listed by the walk and keep
  // its title, and the other sessions must not suffer.
  write_text(gamma / "chat.session.json", "{not json");
  file(gamma / "walked.html", 1000);

  auto index = build_outputs_index();
  ASSERT_TRUE(index) << index.error();
  // Makes one expected entry. The keys keep the order written here and the comparison is made on
  // text, so that order must be the order of the real output.
  auto entry = [](const std::string& id, const std::string& title, const fs::path& folder, const std::string& relative,
                  std::uint64_t size, const std::string& type, std::uint64_t updated, const std::string& source,
                  std::optional<fs::path> preview = std::nullopt) {
    OrderedJson e = {{"sessionId", id},         {"sessionTitle", title},
                     {"fileName", fs::path(relative).filename().string()},
                     {"relativePath", relative}, {"absolutePath", (folder / relative).string()},
                     {"fileSize", size},         {"fileType", type},
                     {"updatedAt", updated},     {"source", source}};
    // The key is added last and only when there is a preview; an entry without one has no such
    // key, not a null.
    if (preview) e["previewPath"] = preview->string();
    return e;
  };
  // Three files share the time 5000 and stand in the order of their titles: Alpha, Beta, Gamma.
  OrderedJson expected = OrderedJson::array({
      entry("s-alpha", "Alpha", alpha, "report.docx", 1, "word", 9000, "export"),
      entry("s-alpha", "Alpha", alpha, "unmarked.pdf", 1, "pdf", 8000, "filesystem"),
      entry("s-alpha", "Alpha", alpha, "nested/deep.pdf", 1, "pdf", 7000, "export"),
      entry("s-alpha", "Alpha", alpha, "outputs/presentations/job1/final/deck.pptx", 1, "ppt", 6000, "filesystem"),
      entry("s-alpha", "Alpha", alpha, "notes.md", 1, "text", 5000, "export"),
      entry("s-beta", "Beta", beta, "table.csv", 1, "excel", 5000, "filesystem"),
      entry("s-gamma", "Gamma", gamma, "summary.txt", 1, "text", 5000, "filesystem"),
      entry("s-beta", "Beta", beta, "photos/cat.png", 1, "image", 4000, "image_asset", beta / "images" / "cat-preview.png"),
      entry("s-beta", "Beta", beta, "photos/dog.png", 1, "image", 3000, "image_asset", beta / "images" / "dog-preview.png"),
      entry("s-beta", "Beta", beta, "images/dog-preview.png", 1, "image", 2000, "export"),
      entry("s-gamma", "Gamma", gamma, "walked.html", 1, "html", 1000, "filesystem"),
  });
  EXPECT_EQ(output_entries_to_json(index->entries).dump(2), expected.dump(2));
}

// Links: the walk enters none, a chat record may name a file through a link
// that stays in the session (listed as named), never one that leads out, and
// a session folder that is itself a link is listed under its own path.
TEST_F(OutputsIndexBuild, LinksAreNotWalkedAndNeverLeadOutOfTheSession) {
  // inner/b.pdf passes through a link that stays inside, and real/../real/c.pdf is valid though
  // roundabout; both are listed exactly as written. The two paths through out links are refused.
  // real/d.pdf/ with its final slash does not name a file, so that record gives nothing and the
  // walk finds d.pdf instead.
  fs::path alpha = save("s-alpha", "Alpha", OrderedJson::parse(R"([{"attachments": [
    {"pathOrUrl": "inner/b.pdf", "origin": "export_result"},
    {"pathOrUrl": "out/o.pdf", "origin": "export_result"},
    {"pathOrUrl": "out-file.pdf", "origin": "export_result"},
    {"pathOrUrl": "real/../real/c.pdf", "origin": "export_result"},
    {"pathOrUrl": "real/d.pdf/", "origin": "export_result"}
  ]}])"));
  // No record names a.pdf, so the walk lists it, and only under real, since it does not enter the
  // link inner. b.pdf and c.pdf are not listed a second time under their plain paths.
  file(alpha / "real" / "a.pdf", 9000);
  file(alpha / "real" / "b.pdf", 8000);
  file(alpha / "real" / "c.pdf", 7000);
  file(alpha / "real" / "d.pdf", 6000);
  fs::create_directory_symlink(alpha / "real", alpha / "inner");
  // Newer than every file in the session, so a leak through either link would come first in the
  // list.
  file(home.path() / "outside" / "o.pdf", 9500);
  fs::create_directory_symlink(home.path() / "outside", alpha / "out");
  fs::create_symlink(home.path() / "outside" / "o.pdf", alpha / "out-file.pdf");

  fs::path beta = save("s-beta", "Beta", OrderedJson::parse(R"([{"attachments": [
    {"pathOrUrl": "e.pdf", "origin": "export_result"}]}])"));
  fs::path elsewhere = home.path() / "elsewhere";
  // Moves the whole saved session away and leaves a link in its place. The files written to the
  // new place below must still be listed under the old path, beta.
  fs::rename(beta, elsewhere);
  fs::create_directory_symlink(elsewhere, beta);
  file(elsewhere / "e.pdf", 5000);
  file(elsewhere / "docs" / "f.pdf", 4000);

  auto index = build_outputs_index();
  ASSERT_TRUE(index) << index.error();
  // Only the session, the two paths and the source are compared here; the times show just through
  // the order.
  OrderedJson listed = OrderedJson::array();
  for (const auto& entry : index->entries)
    listed.push_back({entry.session_id, entry.relative_path, entry.absolute_path, *entry.source});
  OrderedJson expected = OrderedJson::array({
      {"s-alpha", "real/a.pdf", (alpha / "real" / "a.pdf").string(), "filesystem"},
      {"s-alpha", "inner/b.pdf", (alpha / "inner" / "b.pdf").string(), "export"},
      {"s-alpha", "real/../real/c.pdf", (alpha / "real" / ".." / "real" / "c.pdf").string(), "export"},
      {"s-alpha", "real/d.pdf", (alpha / "real" / "d.pdf").string(), "filesystem"},
      {"s-beta", "e.pdf", (beta / "e.pdf").string(), "export"},
      {"s-beta", "docs/f.pdf", (beta / "docs" / "f.pdf").string(), "filesystem"},
  });
  EXPECT_EQ(listed.dump(2), expected.dump(2));
}

// Two sessions of one title, each with the same file at the same time: the
// order falls back to the files' own paths, so it never depends on the build.
TEST_F(OutputsIndexBuild, FilesAlikeInTimeTitleAndPathAreOrderedByTheirPaths) {
  // Saved in the reverse of the expected order, so a list that merely kept the order of saving
  // would fail.
  fs::path second = save("s-2", "Same", OrderedJson::array());
  fs::path first = save("s-1", "Same", OrderedJson::array());
  // The test rests on this: the folder of s-1 must sort before that of s-2, or the expected order
  // below would be wrong.
  ASSERT_LT(first.string(), second.string());
  file(second / "same.pdf", 3000);
  file(first / "same.pdf", 3000);
  auto index = build_outputs_index();
  ASSERT_TRUE(index) << index.error();
  ASSERT_EQ(index->entries.size(), 2u);
  EXPECT_EQ(index->entries[0].absolute_path, (first / "same.pdf").string());
  EXPECT_EQ(index->entries[1].absolute_path, (second / "same.pdf").string());
}

TEST(OutputsIndexRecords, TheFileRecordReadsBackWithOptionalKeysLeftOut) {
  // The last two fields are the optional ones. Left empty, they are missing from the text below
  // instead of being written as null.
  SessionOutputFile entry{"s", "T", "a.pdf", "a.pdf", "/s/a.pdf", 3, "pdf", 7, std::nullopt, std::nullopt};
  EXPECT_EQ(ostrel::infra::json_dump(ostrel::infra::write_record(entry)),
            R"({"sessionId":"s","sessionTitle":"T","fileName":"a.pdf","relativePath":"a.pdf","absolutePath":"/s/a.pdf",)"
            R"("fileSize":3,"fileType":"pdf","updatedAt":7})");
  // The unknown key extra is ignored when reading, and the missing optional keys read back as
  // empty. A missing required key fails, as the record with only sessionId shows.
  auto read = ostrel::infra::read_json_text<SessionOutputFile>(
      R"({"sessionId":"s","sessionTitle":"T","fileName":"a.pdf","relativePath":"a.pdf","absolutePath":"/s/a.pdf",)"
      R"("fileSize":3,"fileType":"pdf","updatedAt":7,"extra":1})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, entry);
  EXPECT_FALSE(ostrel::infra::read_json_text<SessionOutputFile>(R"({"sessionId":"s"})"));

  std::vector<std::string> paths;
  // The outer object gives nothing: the number 5 under pathOrUrl keeps path_or_url from being
  // tried, and the number under sourceType does the same to source_type. The search still goes
  // down into list, where c.pdf counts through its export-file key.
  collect_local_artifact_paths(OrderedJson::parse(R"({"pathOrUrl": 5, "path_or_url": "b.pdf", "sourceType": 1,
      "source_type": "local_path", "list": [{"absolutePath": "c.pdf", "artifact_key": "export-file:x"}]})"),
                               paths);
  EXPECT_EQ(paths, std::vector<std::string>{"c.pdf"})
      << "the first path key present decides, and a present camel-case key that is no text matches nothing";
}

}  // namespace
