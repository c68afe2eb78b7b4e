// The images tool in chat turns against the model double and an HTTPS image
// server: offered to the model, a fetched document's figures analysed batch
// after batch by continuation id across turns with the session's image state
// on disk after each, and local paths read only inside the session.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/images/images_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_access.hpp"
#include "support/https_image_double.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

using test_support::tool_message;

// Drives whole chat turns with scripted model replies and checks both the tool's answer and the
// files the session keeps. A turn takes two streamed replies from the double, the tool call and a
// closing answer, while vision replies wait in the same queue for the preprocessor's prompt. The
// tool's result is read back from the model request that carries it, and the session's state from
// its runtime file. The first test follows one continuation id from turn to turn through that
// file. The second compares a path outside the session's folder with one inside it.
class ImagesTurn : public test_support::TurnTest {
 protected:
  test::HttpsImageDouble images;
  fs::path session_dir;

  ImagesTurn() {
    register_images_tool(*tool_handlers);
    home.set_env("LLM_MULTIMODAL_PROVIDER", "openai");
    home.set_env("LLM_MULTIMODAL_MODEL", "vision-model");
    // The image server answers over HTTPS on this machine, so the fetch needs the double's own CA
    // file and leave to reach a loopback address.
    home.set_env("OSTREL_TEST_CA_FILE", images.ca_file());
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    // HOME gets its canonical spelling so that `~` expands to the same path that the inspect test
    // builds with `fs::canonical`. A temporary folder reached through a link would otherwise have
    // two spellings.
    home.set_env("HOME", fs::canonical(home.path()).string());
    session_dir = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
    Json urls = Json::array(), refs = Json::array();
    // Position ties a reference to its URL: entry 3 is `@image:us5_fig3` and
    // `/US5/fig3.png?signature=x`. Ten figures in batches of three leave a last batch of one.
    for (int n = 1; n <= 10; ++n) {
      urls.push_back(images.url("/US5/fig" + std::to_string(n) + ".png?signature=x"));
      refs.push_back("@image:us5_fig" + std::to_string(n));
    }
    // Stands in for an earlier document fetch. The doubled braces after `items` make it an array
    // holding one object.
    test::write_text(session_dir / "downloads" / "document-fetch" / "index.json",
                     Json{{"items", {{{"id", "US5"}, {"image_urls", urls}, {"image_refs", refs}}}}}.dump());
  }

  // Queue this before the turn that needs it; one call serves one vision request.
  void vision_answers(const std::string& text) {
    auto response = test::json_response(
        Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump());
    // Vision and chat requests share a route, so this prompt text is what keeps a chat request
    // from taking the vision reply.
    response.for_body_containing = "You are a multimodal preprocessor";
    llm_double.enqueue(test::LlmRoute::openai_chat_completions, response);
  }

  // One turn in which the model calls the tool once and then answers.
  Json turn_calling(const Json& input, const std::string& request_id) {
    // Streamed answers only, so the side requests of a later turn (the
    // mission router) take none of them.
    for (auto frames : {test_support::step_frames(llm::LlmProvider::OpenAi, "", {{"c-" + request_id, "images", input}}),
                        test_support::step_frames(llm::LlmProvider::OpenAi, "Done.", {})}) {
      auto response = test::sse_response(std::move(frames));
      response.for_streamed_request = true;
      llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(response));
    }
    // Both replies are already queued here, because the turn asks for the second as soon as the
    // tool has returned.
    auto outcome = run(request_saying("look at the figures"), request_id);
    EXPECT_TRUE(outcome) << (outcome ? std::string() : outcome.error());
    // The turn's last model request carries the call's result back.
    for (const auto& request : model_requests()) {
      // The call id is derived from the request id, so results of earlier turns that are still in
      // the history do not match. The closing quote keeps `c-r1` from matching `c-r10`.
      if (request.body.find("\"tool_call_id\":\"c-" + request_id + "\"") != std::string::npos)
        return Json::parse(tool_message(request.body, "c-" + request_id));
    }
    // The empty object lets the caller's own checks run on after this failure is recorded.
    ADD_FAILURE() << "no request carried the result of c-" << request_id;
    return Json::object();
  }

  // Reads the file afresh on each call, so a check sees what the latest turn wrote.
  Json stored_runtime() { return Json::parse(test::read_text(session_dir / "session.runtime.json")); }
};

TEST_F(ImagesTurn, TheToolIsOfferedAndWalksAFiguresSetAcrossTurns) {
  vision_answers("Figures 1 to 3 show the claimed valve.");
  Json first = turn_calling({{"action", "analyze"}, {"instruction", "what does the valve do"},
                             {"images", {"@image:us5_fig1", "@image:us5_fig2", "@image:us5_fig3"}}},
                            "r1");
  const Json offered = Json::parse(model_requests().front().body)["tools"];
  bool found = false;
  for (const auto& tool : offered) found = found || tool["function"]["name"] == "images";
  EXPECT_TRUE(found) << offered.dump();

  // The stored result's summary is the batch's six figures, as the tool wrote them.
  const Json wire = Json::parse(test::read_text(session_dir / "tool_results" / "tr_r1_1_c-r1" / "wire_result.json"));
  // The call names three figures, yet the scope is the whole document: 10 in scope less 3 analysed
  // leaves 7, and 10 figures in threes make 4 batches.
  EXPECT_EQ(wire["result_summary"], (Json{{"images_analyzed", 3}, {"batch_index", 1}, {"batch_count", 4},
                                           {"total_in_scope", 10}, {"remaining_count", 7}, {"has_more", true}}))
      << wire["result_summary"].dump();
  std::string receipt = first.dump();
  EXPECT_NE(receipt.find("Figures 1 to 3 show the claimed valve."), std::string::npos) << receipt;
  Json stored = stored_runtime();
  // Fatal on a wrong size, since element 0 is read just below.
  ASSERT_EQ(stored["image_analysis_continuations"].size(), 1u) << stored.dump();
  EXPECT_EQ(stored["image_assets"].size(), 3u);
  std::string id = stored["image_analysis_continuations"][0]["continuation_state_id"];
  EXPECT_NE(receipt.find("continuation_state_id=" + id), std::string::npos) << "the follow-up names the id";

  for (int batch = 2; batch <= 4; ++batch) {
    vision_answers("batch " + std::to_string(batch));
    // Follow-up turns send the id alone; the instruction and the figures come from the stored
    // state.
    turn_calling({{"action", "analyze"}, {"continuation_state_id", id}}, "r" + std::to_string(batch));
    Json state = stored_runtime()["image_analysis_continuations"][0];
    EXPECT_EQ(state["batches_completed"], batch);
    // The index runs 6, 9 and then 10, where the cap replaces 3 * 4 = 12.
    EXPECT_EQ(state["next_index"], std::min(10, 3 * batch));
  }
  EXPECT_EQ(stored_runtime()["image_assets"].size(), 10u) << "every figure analysed is a session asset";

  // No vision reply is queued for this turn, as nothing is left to analyse.
  Json exhausted = turn_calling({{"action", "analyze"}, {"continuation_state_id", id}}, "r5");
  EXPECT_NE(exhausted.dump().find("No remaining images for continuation_state_id=" + id), std::string::npos)
      << exhausted.dump();
}

TEST_F(ImagesTurn, InspectReadsLocalPathsOnlyInsideTheSessionsFolders) {
  // The file does exist, so the refusal below is about where it lies and not about a missing
  // image.
  test::write_text(fs::canonical(home.path()) / "Desktop" / "shot.png", "png");
  test::write_text(session_dir / "plots" / "curve.png", "png");
  Json refused = turn_calling({{"action", "inspect"}, {"images", {"~/Desktop/shot.png"}}}, "r1");
  EXPECT_NE(refused.dump().find("PATH_HANDLE_REQUIRED"), std::string::npos) << refused.dump();

  Json accepted = turn_calling({{"action", "inspect"}, {"images", {(session_dir / "plots" / "curve.png").string()}}}, "r2");
  EXPECT_EQ(accepted["status"], "ok") << accepted.dump();
  Json assets = stored_runtime()["image_assets"];
  // One asset after two calls shows that the refused path left nothing in the session's state.
  ASSERT_EQ(assets.size(), 1u);
  // The reference starts with the file's stem and a number; the rest varies, so only the prefix is
  // compared.
  EXPECT_TRUE(assets[0]["image_ref"].get<std::string>().starts_with("@image:curve_1_"));
  EXPECT_TRUE(fs::exists(assets[0]["preview_source"]["path_or_url"].get<std::string>()));
}

}  // namespace
}  // namespace ostrel::chat
