// A follow-up turn that names no document carries over the patent of the
// turn before: the routing line of its turn setup shows the key and the
// follow-up intent, also when the follow-up brings an image along.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chat/turn/turn_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

class DocumentScopeTurn : public test_support::TurnTest {};

TEST_F(DocumentScopeTurn, AClaimQuestionAfterAPatentTurnKeepsThePatent) {
  // Any bytes do: the image is listed for the model, never opened for keys.
  const std::filesystem::path shot = home.path() / "shot.png";
  test::write_text(shot, "\x89PNG\r\n\x1a\n");
  struct Case {
    std::string name;
    std::vector<app::ChatAttachmentInput> attachments;
  };
  const std::vector<Case> cases = {
      {"the text alone", {}},
      {"an image attached", {{"shot.png", shot.string(), 8, "image/png"}}},
  };
  int turn = 0;
  for (const auto& c : cases) {
    const std::string first_id = "r" + std::to_string(++turn);
    const std::string second_id = "r" + std::to_string(++turn);
    answer("It covers a valve.");
    app::ChatRequest request = request_saying("What does US10123456B2 cover?");
    request.session_id = "scope-" + first_id;
    auto first = run(request, first_id);
    ASSERT_TRUE(first) << c.name << ": " << first.error();

    answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
    answer("Claim 2 adds a seal.");
    request.messages.push_back({"assistant", "It covers a valve.", {}});
    request.messages.push_back({"user", "claim 2", c.attachments});
    auto second = run(request, second_id);
    ASSERT_TRUE(second) << c.name << ": " << second.error();

    // The patent is in the scope of both turns; only the second is a follow-up.
    const auto routing = [](const std::string& id, bool follow_up) {
      return "[routing] request=" + id +
             " mode=DISCOVERY task_kind=single keys(total=1, patent_numbers=1, paper_ids=0, urls=0) "
             "explicit_expand=false patent_stats_intent=true patent_paper_intent=true public_web_intent=false "
             "follow_up_reference_intent=" + (follow_up ? "true" : "false");
    };
    const std::string log = logged.log();
    EXPECT_NE(log.find(routing(first_id, false)), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find(routing(second_id, true)), std::string::npos) << c.name << "\n" << log;
  }
}

}  // namespace
}  // namespace ostrel::chat
