// An uploaded file reaches the model of a chat turn as a handle block in the
// user's message, and its handle stays in the stored session.
#include <gtest/gtest.h>

#include "../turn/turn_fixture.hpp"
#include "chat/attachments/attachment_naming.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

class AttachmentTurn : public test_support::TurnTest {};

// The text of the user's own message in a chat-completions request body: the
// user message that is not one of the step's JSON context layers.
std::string last_user_text(const infra::Json& body) {
  std::string text;
  for (const auto& message : body["messages"]) {
    if (message["role"] != "user") continue;
    if (message["content"].is_string() && message["content"].get<std::string>().starts_with("{")) continue;
    text.clear();
    if (message["content"].is_string()) text = message["content"].get<std::string>();
    else
      for (const auto& part : message["content"])
        if (part.contains("text")) text += part["text"].get<std::string>();
  }
  return text;
}

TEST_F(AttachmentTurn, AnUploadedFileReachesTheModelAsAHandleBlock) {
  const fs::path report = home.path() / "uploads" / "Q3 Report.pdf";
  test::write_text(report, "%PDF-1.4");
  app::ChatRequest request = request_saying("Summarise this.");
  request.messages[0].attachments = {{"Q3 Report.pdf", report.string(), 8, "application/pdf"}};
  const std::string handle = upload_handle_for_attachment(request.messages[0].attachments[0], 0);

  answer("Done");
  auto result = run(request);
  ASSERT_TRUE(result) << result.error();

  ASSERT_EQ(model_requests().size(), 1u);
  const std::string user_text = last_user_text(infra::Json::parse(model_requests()[0].body));
  EXPECT_EQ(user_text, "Summarise this.\n\nAttached file handles:\n1. Q3 Report.pdf [pdf document] -> " + handle);

  const runtime::SessionState session = runtime::get_session_state(*manager.sessions, "s1").value();
  ASSERT_TRUE(session.path_handles.contains(handle));
  EXPECT_EQ(session.path_handles.at(handle).resolved_path, report);
  EXPECT_EQ(session.path_handle_metadata.at(handle).content_kind, "document");
}

}  // namespace
}  // namespace ostrel::chat
