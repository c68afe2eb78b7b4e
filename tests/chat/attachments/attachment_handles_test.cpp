// The attachments of a request published as path handles and listed in the
// user's messages: uploads, images, files named in the text, mounted folders
// and the package of a repair flow.
#include "chat/attachments/attachment_handles.hpp"

#include <gtest/gtest.h>

#include "chat/attachments/attachment_metadata.hpp"
#include "chat/attachments/attachment_naming.hpp"
#include "documents/shadow_cache.hpp"
#include "runtime/path_handles.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/files/office/office_fixtures.hpp"
#include "documents/document_text.hpp"
#include "tools/files/office/office_text_readers.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using app::ChatAttachmentInput;
using app::ChatMessageInput;
using runtime::PathHandleKind;

// Every test gets its own home folder and an empty session. Expected handles come from the same
// naming functions the code uses, so the tests check which name, position and path are passed in,
// not how the handle text is made.
class AttachmentHandles : public ::testing::Test {
 protected:
  test::TempHome home;
  // Made canonical so that paths still compare equal when the temp folder is reached through a
  // symlink. It is initialised from home, so home has to be declared first.
  fs::path dir = fs::canonical(home.path());
  runtime::SessionState session;

  // Points HOME at the test folder, so that "~/report.txt" in a message means a file made by
  // file().
  void SetUp() override { home.set_env("HOME", dir.string()); }

  std::string file(const std::string& name, const std::string& text = "x") {
    test::write_text(dir / name, text);
    return (dir / name).string();
  }
  // The index is the zero-based position among all attachments of the message, images included,
  // not the number printed in the list.
  static std::string upload(const std::string& name, std::size_t index, const std::string& path) {
    return upload_handle_for_attachment({name, path}, index);
  }
  static std::string image(const std::string& name, std::size_t index, const std::string& path) {
    return image_ref_for_attachment({name, path}, index);
  }
};

// Six attachments cover the cases: two local files, a local image, a linked image, a linked page
// and an empty entry. The last two end up in neither list and get no handle.
TEST_F(AttachmentHandles, FilesAndImagesGetHandlesAndOneBlockEachInTheirMessage) {
  const std::string pdf = file("Q3 Report.PDF");
  const std::string notes = file("notes.md");
  const std::string photo = file("photo.jpg");
  std::vector<ChatMessageInput> messages{
      {"user",
       "  Please compare these.\n",
       {{"Q3 Report.PDF", pdf},
        {"notes.md", notes, 7, "text/markdown"},
        {"photo.jpg", photo, 3, "image/jpeg"},
        {"chart.png", "https://example.com/chart.png"},
        {"page", "https://example.com/page.html"},
        {"", ""}}},
  };
  register_upload_handles_for_user_messages(session, messages);

  const std::string pdf_handle = upload("Q3 Report.PDF", 0, pdf);
  // The name is lowered, its space and dot become underscores, and the position is printed from
  // one: "Q3 Report.PDF" at index 0 gives q3_report_pdf_1_.
  EXPECT_TRUE(pdf_handle.starts_with("@upload:q3_report_pdf_1_"));
  EXPECT_EQ(messages[0].content, "Please compare these.\n\n"
                                 "Attached images:\n"
                                 "1. photo.jpg -> " + image("photo.jpg", 2, photo) + "\n"
                                 "2. chart.png -> " + image("chart.png", 3, "https://example.com/chart.png") + "\n\n"
                                 "Attached file handles:\n"
                                 "1. Q3 Report.PDF [pdf document] -> " + pdf_handle + "\n"
                                 "2. notes.md [md text] -> " + upload("notes.md", 1, notes));

  // Every local attachment, the image included, is a durable read-only upload of this turn.
  const std::vector<std::string> uploads{pdf_handle, upload("notes.md", 1, notes), upload("photo.jpg", 2, photo)};
  // Handles keep the order of the attachments. The two links are absent, as only local paths
  // become uploads.
  EXPECT_EQ(session.turn_upload_handles, uploads);
  ASSERT_EQ(session.path_handles.size(), 3u);
  for (const auto& handle : uploads) {
    const auto& entry = session.path_handles.at(handle);
    EXPECT_EQ(entry.kind, PathHandleKind::upload);
    EXPECT_TRUE(entry.readable);
    EXPECT_FALSE(entry.writable);
    EXPECT_FALSE(entry.expires_with_turn);
  }
  EXPECT_EQ(session.path_handles.at(pdf_handle).resolved_path, fs::path(pdf));

  // One asset for photo.jpg and one for chart.png; the PDF and the notes make none.
  ASSERT_EQ(session.image_assets.size(), 2u);
  const auto& local = session.image_assets.at(image("photo.jpg", 2, photo));
  EXPECT_EQ(local.source_type, "local");
  EXPECT_EQ(local.original_source, photo);
  // Only the linked image is marked with an origin; a local one leaves this empty.
  EXPECT_EQ(local.origin_kind, "");
  EXPECT_EQ(local.preferred_transport, "direct");
  EXPECT_EQ(local.mime, "image/jpeg");
  EXPECT_EQ(local.preview_source, (runtime::ImagePreviewSourceRecord{"local", photo, "image/jpeg"}));
  const auto& remote = session.image_assets.at(image("chart.png", 3, "https://example.com/chart.png"));
  EXPECT_EQ(remote.source_type, "remote");
  EXPECT_EQ(remote.origin_kind, "user_remote");
  EXPECT_EQ(remote.original_source, "https://example.com/chart.png");
  // The attachment gave no MIME type for chart.png, yet the asset has image/png, so the type was
  // worked out without it.
  EXPECT_EQ(remote.preview_source, (runtime::ImagePreviewSourceRecord{"remote", "https://example.com/chart.png", "image/png"}));
}

// The attachment publishes the text file the files tool's read then fills:
// both roads key the document by the same path text.
TEST_F(AttachmentHandles, TheFilesReadOfADocumentFillsTheTextFileTheHandlePublished) {
  const fs::path docx = dir / "Brief.docx";
  test::write_docx(docx, R"(<w:p><w:r><w:t>Hinge brief</w:t></w:r></w:p>)");
  std::vector<ChatMessageInput> messages{{"user", "", {{"Brief.docx", docx.string()}}}};
  register_upload_handles_for_user_messages(session, messages);
  const std::string handle = upload("Brief.docx", 0, docx.string());
  const auto& metadata = session.path_handle_metadata.at(handle);
  // The target is already named although nothing has extracted the text yet. The ASSERT also
  // guards the dereferences below.
  ASSERT_TRUE(metadata.normalized_read_target);

  // Takes the path the way a read through the handle does. If resolving gave another spelling of
  // it, the document would be keyed differently and the two targets would not match.
  auto path = runtime::resolve_handle_ref(session, handle, runtime::FsPathIntent::read);
  ASSERT_TRUE(path) << path.error();
  // Installed before the next call, which has to get the text out of a .docx.
  runtime::set_office_text_readers(tools::office_text_readers());
  auto artifact = documents::document_text::ensure_normalized_document(*path, metadata.original_type, metadata.mime_type);
  ASSERT_TRUE(artifact) << artifact.error();
  EXPECT_EQ(artifact->normalized_read_target, *metadata.normalized_read_target);
  // Matching paths alone would not show that the file was filled, so its content is read too.
  EXPECT_NE(test::read_text(*metadata.normalized_read_target).find("Hinge brief"), std::string::npos);
}

TEST_F(AttachmentHandles, HandleMetadataNamesKindTypeAndTheFutureTextOfADocument) {
  const std::string pdf = file("report.pdf", "%PDF-1.4");
  const std::string notes = file("notes.txt");
  std::vector<ChatMessageInput> messages{{"user", "", {{"report.pdf", pdf, 8, "application/pdf"}, {"notes.txt", notes}}}};
  register_upload_handles_for_user_messages(session, messages);

  const auto& document = session.path_handle_metadata.at(upload("report.pdf", 0, pdf));
  EXPECT_EQ(document.mime_type, "application/pdf");
  EXPECT_EQ(document.content_kind, "document");
  EXPECT_EQ(document.original_type, "pdf");
  ASSERT_TRUE(document.normalized_read_target);
  // The text goes into the shared shadow cache folder, not next to the user's document.
  EXPECT_EQ(document.normalized_read_target->parent_path(), *documents::document_text::shadow_cache_dir());
  EXPECT_TRUE(document.normalized_read_target->filename().string().ends_with(".shadow.txt"));
  EXPECT_TRUE(document.registered_at_ms);

  const auto& text = session.path_handle_metadata.at(upload("notes.txt", 1, notes));
  // Nothing is guessed here: the attachment named no MIME type, so the metadata has none, although
  // the kind is still found to be text.
  EXPECT_EQ(text.mime_type, std::nullopt);
  EXPECT_EQ(text.content_kind, "text");
  // Plain text needs no extracted copy, so there is no target.
  EXPECT_EQ(text.normalized_read_target, std::nullopt);

  // A missing document still has a kind, but no text target.
  auto missing = build_attachment_path_handle_metadata({"gone.docx", (dir / "gone.docx").string()});
  EXPECT_EQ(missing.content_kind, "document");
  EXPECT_EQ(missing.normalized_read_target, std::nullopt);
  // A blank path gives empty metadata, even though the name ends in .pdf.
  EXPECT_TRUE(build_attachment_path_handle_metadata({"x.pdf", "  "}).empty());
}

TEST_F(AttachmentHandles, FilesNamedInTheTextJoinTheListOnceAfterTheAttachments) {
  const std::string report = file("report.txt");
  const std::string shot = file("shot.png");
  const std::string attached = file("attached.csv");
  // The text mixes "~/" and absolute paths, and the comma and full stop after them must not become
  // part of the names. The last mention is the attached file in its "~/" form, so duplicates have
  // to be found after the home folder is expanded.
  std::vector<ChatMessageInput> messages{
      {"user", "Look at ~/report.txt and " + shot + ", also ~/attached.csv.", {{"attached.csv", attached}}}};
  register_upload_handles_for_user_messages(session, messages);

  const std::string text = messages[0].content;
  EXPECT_NE(text.find("1. " + shot.substr(shot.rfind('/') + 1) + " -> " + image("shot.png", 2, shot)), std::string::npos)
      << text;
  EXPECT_NE(text.find("1. attached.csv [csv text] -> " + upload("attached.csv", 0, attached)), std::string::npos) << text;
  EXPECT_NE(text.find("2. report.txt [txt text] -> " + upload("report.txt", 1, report)), std::string::npos) << text;
  EXPECT_EQ(session.turn_upload_handles.size(), 3u);  // the attached csv is not taken twice
  // Mentioned files appear in the text and the session, but are not added to the message's own
  // attachment list.
  EXPECT_TRUE(messages[0].attachments.size() == 1u);
  EXPECT_EQ(session.image_assets.at(image("shot.png", 2, shot)).mime, "image/png");
}

TEST_F(AttachmentHandles, EveryTurnGivesTheSameNamesAndNoSecondBlock) {
  const std::string a = file("a.txt");
  std::vector<ChatMessageInput> messages{{"user", "first", {{"a.txt", a}, {"a.txt", a}}},
                                         {"assistant", "ok  ", {{"a.txt", a}}},
                                         {"user", "second", {{"a.txt", a}}}};
  register_upload_handles_for_user_messages(session, messages);
  // Same attachment twice in one message: two positions, two handles; in a
  // later message at the first position: the first handle again.
  EXPECT_EQ(session.turn_upload_handles,
            (std::vector<std::string>{upload("a.txt", 0, a), upload("a.txt", 1, a)}));
  // Assistant text is left as it is, down to the trailing spaces.
  EXPECT_EQ(messages[1].content, "ok  ");
  EXPECT_EQ(messages[2].content, "second\n\nAttached file handles:\n1. a.txt [txt text] -> " + upload("a.txt", 0, a));

  std::vector<std::string> first_turn;
  for (const auto& message : messages) first_turn.push_back(message.content);
  // The added newline makes the stored text differ from the first turn. The second pass has to
  // trim it away and also see that the block is already there.
  messages[0].content += "\n";
  register_upload_handles_for_user_messages(session, messages);
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].content, first_turn[i]);

  // A message that already holds one title still gets the other block.
  const std::string photo = file("p.png");
  // The title typed by the user counts as an image block, so p.png is not listed. It still takes
  // index 0, which puts a.txt at index 1.
  std::vector<ChatMessageInput> titled{{"user", " Attached images: none ", {{"p.png", photo}, {"a.txt", a}}}};
  register_upload_handles_for_user_messages(session, titled);
  EXPECT_EQ(titled[0].content,
            "Attached images: none\n\nAttached file handles:\n1. a.txt [txt text] -> " + upload("a.txt", 1, a));
}

TEST_F(AttachmentHandles, AnImageSeenBeforeKeepsItsRelayUpload) {
  const std::string photo = file("p.png");
  const std::string ref = image("p.png", 0, photo);
  // Stands for what a previous turn left behind: the same reference and source, plus the data of
  // an upload to the relay.
  runtime::SessionImageAsset earlier;
  earlier.image_ref = ref;
  earlier.source_type = "local";
  earlier.original_source = photo;
  earlier.latest_signed_url = "https://relay/p";
  earlier.expires_at = "2030-01-01T00:00:00Z";
  earlier.relay_object_key = "k1";
  session.image_assets[ref] = earlier;

  std::vector<ChatMessageInput> messages{{"user", "", {{"p.png", photo}}}};
  register_upload_handles_for_user_messages(session, messages);
  // Registering rebuilds the asset from the attachment, but the relay data is carried over while
  // the source is unchanged.
  EXPECT_EQ(session.image_assets.at(ref).relay_object_key, "k1");
  EXPECT_EQ(session.image_assets.at(ref).latest_signed_url, "https://relay/p");

  // Same reference, other source: the old upload no longer belongs to this image. The next pass
  // must drop the relay key and write the real path back, even though the message text already
  // holds its block.
  session.image_assets[ref].original_source = "/elsewhere/p.png";
  register_upload_handles_for_user_messages(session, messages);
  EXPECT_EQ(session.image_assets.at(ref).relay_object_key, std::nullopt);
  EXPECT_EQ(session.image_assets.at(ref).original_source, photo);
}

TEST_F(AttachmentHandles, PathsThatWouldResolveAgainstTheWorkingFolderGetNoHandle) {
  // A relative path, a Windows drive path and a path with an embedded NUL. The explicit length of
  // 13 keeps the two characters after the NUL; without it the string would end early as the
  // ordinary path /tmp/c.txt.
  std::vector<ChatMessageInput> messages{
      {"user", "hi", {{"a.txt", "relative/a.txt"}, {"b.txt", "C:\\docs\\b.txt"}, {"c.txt", std::string("/tmp/c.txt\0/x", 13)}}}};
  register_upload_handles_for_user_messages(session, messages);
  EXPECT_TRUE(session.path_handles.empty());
  // With nothing to list, no empty block is added.
  EXPECT_EQ(messages[0].content, "hi");
}

TEST_F(AttachmentHandles, OnlyTheLatestUserMessageListsTheAvailableFolders) {
  fs::create_directories(dir / "docs");
  fs::create_directories(dir / "code");
  // The first mount has a blank name and is shown by its path. The second points to a folder that
  // was never created and is left out. The third needs its id trimmed and its "~" expanded before
  // the folder is found.
  session.folder_mounts = {{"m1", " ", (dir / "docs").string(), true, 1},
                           {"m2", "Gone", (dir / "gone").string(), true, 2},
                           {" m3 ", "Code", "~/code", false, 3}};
  std::vector<ChatMessageInput> messages{{"user", "one", {}}, {"user", "two", {}}, {"assistant", "three", {}}};
  register_folder_mounts_for_latest_user_message(session, messages);
  EXPECT_EQ(messages[0].content, "one");
  // The latest user message is the second one, although an assistant message follows it. Numbers
  // are given after the missing folder is dropped, so Code is 2, not 3.
  EXPECT_EQ(messages[1].content, "two\n\nSelected folders:\n1. " + (dir / "docs").string() +
                                     " -> @folder:m1\n2. Code -> @folder:m3");
  EXPECT_EQ(messages[2].content, "three");

  register_folder_mounts_for_latest_user_message(session, messages);
  // First and last occurrence are the same place, so the second call added no second block.
  EXPECT_EQ(messages[1].content.find("Selected folders"), messages[1].content.rfind("Selected folders"));

  // When no mounted folder exists the message is not touched at all, not even trimmed.
  session.folder_mounts = {{"m2", "Gone", (dir / "gone").string(), true, 2}};
  std::vector<ChatMessageInput> untouched{{"user", " one ", {}}};
  register_folder_mounts_for_latest_user_message(session, untouched);
  EXPECT_EQ(untouched[0].content, " one ");
}

// Builds a flow context around a single skill flow. The mode defaults to the repair one, and
// another can be passed to show that it registers nothing.
app::ChatFlowContext repair_flow(std::optional<std::string> package_path,
                                 app::SkillFlowContextMode mode = app::SkillFlowContextMode::repair_package) {
  app::SkillFlowContext flow;
  flow.mode = mode;
  flow.package_path = std::move(package_path);
  return {flow};
}

TEST_F(AttachmentHandles, TheRepairFlowsPackageHandleFollowsTheAttachedPackage) {
  const std::string notes = file("notes.txt");
  const std::string package = file("tool.skill");
  std::vector<ChatMessageInput> messages{{"user", "fix", {{"notes.txt", notes}, {"tool.skill", package}}}};
  register_upload_handles_for_user_messages(session, messages);
  // The flow names the package with "~" while the attachment has the absolute path; both have to
  // be seen as the same file.
  register_package_handle_for_repair_flow(session, messages, repair_flow("~/tool.skill"));

  // The package has the same rights as any upload: readable, not writable, and kept after the
  // turn.
  const runtime::PathHandleEntry expected{package, PathHandleKind::upload, true, false, false};
  EXPECT_EQ(session.path_handles.at("@package"), expected);
  auto metadata = session.path_handle_metadata.at("@package");
  // The kind marks it as a package, unlike the document and text kinds of other uploads.
  EXPECT_EQ(metadata.content_kind, "skill_package");
  EXPECT_EQ(metadata.original_type, "skill");

  // No path in the flow: the first attachment that looks like a package.
  runtime::SessionState fresh;
  // The empty session shows that the handle comes from the messages, not from an earlier
  // registration. notes.txt is first in the list but is passed over for tool.skill.
  register_package_handle_for_repair_flow(fresh, messages, repair_flow(std::nullopt));
  EXPECT_EQ(fresh.path_handles.at("@package"), expected);
}

// Only notes.txt is attached, so the flow's own path decides, and it counts only if it is not
// blank, the file exists and the mode is repair.
TEST_F(AttachmentHandles, WithoutAMatchingAttachmentOnlyAnExistingFlowPathBecomesThePackage) {
  const std::string repaired = file("repaired.zip");
  std::vector<ChatMessageInput> messages{{"user", "fix", {{"notes.txt", file("notes.txt")}}}};
  struct Case {
    std::string what;
    app::ChatFlowContext flow;
    bool registered;
  } cases[] = {
      {"existing flow path", repair_flow(repaired), true},
      {"missing flow path", repair_flow((dir / "missing.zip").string()), false},
      {"blank flow path", repair_flow("  "), false},
      {"not a repair flow", repair_flow(repaired, app::SkillFlowContextMode::update), false},
  };
  for (const auto& c : cases) {
    // A new session for each case, so that a handle from the first cannot make a later one look
    // registered.
    runtime::SessionState state;
    register_package_handle_for_repair_flow(state, messages, c.flow);
    EXPECT_EQ(state.path_handles.contains("@package"), c.registered) << c.what;
    // Only the registry's own registration time, nothing about the file.
    auto metadata = state.path_handle_metadata.find("@package");
    if (metadata != state.path_handle_metadata.end()) {
      // The time cannot be known beforehand, so it is copied from the result; every other field is
      // thereby compared with its default.
      EXPECT_EQ(metadata->second, (runtime::PathHandleMetadata{.registered_at_ms = metadata->second.registered_at_ms}))
          << c.what;
    }
  }
  runtime::SessionState state;
  // Without a flow context nothing is registered.
  register_package_handle_for_repair_flow(state, messages, std::nullopt);
  EXPECT_TRUE(state.path_handles.empty());
}

}  // namespace
}  // namespace ostrel::chat
