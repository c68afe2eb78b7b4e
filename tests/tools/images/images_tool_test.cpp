// The images tool entry over a live session store, the loopback model
// service and an HTTPS image server: the two actions, the continuation roads,
// the image state taken from and handed back to the store, one analyze at a
// time per session.
#include "tools/images/images_tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "infra/text/json.hpp"
#include "runtime/session_access.hpp"
#include "support/https_image_double.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/images/single_flight.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::tools::images;
using ostrel::infra::Json;
using ostrel::test::LlmRoute;

// Wraps text in the smallest chat completion body. The extra braces around the message object
// matter: they make choices an array with one element instead of an object.
std::string chat_completion_answer(const std::string& text) {
  return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}

class ImagesTool : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  // Resolved to its canonical form because tests compare whole paths in error messages, and a
  // temporary folder reached through a symbolic link could be spelled differently.
  fs::path root = fs::canonical(home.path());
  ostrel::test::LlmDouble llm;
  ostrel::test::HttpsImageDouble images;
  ostrel::runtime::SessionStore store;
  ostrel::runtime::ToolSessionState session;

  // The environment is complete before the first session is opened. It points the model at the
  // local double, lets image fetches reach the loopback server and trust its certificate, and
  // shortens waits through the time scale. The manifest comes last, since it needs the session's
  // folder.
  void SetUp() override {
    home.set_env("HOME", root.string());
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.05");
    home.set_env("OSTREL_RESOURCE_DIR", (ostrel::test::source_dir() / "resources").string());
    home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url());
    home.set_env("LLM_API_KEY", "test-key");
    home.set_env("LLM_MULTIMODAL_PROVIDER", "openai");
    home.set_env("LLM_MULTIMODAL_MODEL", "vision-model");
    home.set_env("OSTREL_TEST_CA_FILE", images.ca_file());
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    session = working_state("s1");
    write_manifest(session.session_dir);
  }

  // Returns a copy of the state, so a test holds its own working state beside the stored one and
  // can check what a call changes in each.
  ostrel::runtime::ToolSessionState working_state(const std::string& id) {
    auto state = ostrel::runtime::get_session_state(store, id);
    EXPECT_TRUE(state) << state.error();
    return *state;
  }

  std::string figure(int n) const { return images.url("/US7/fig" + std::to_string(n) + ".png?signature=s"); }

  // Takes the folder as a parameter because the manifest belongs to one session; a second session
  // that analyses figures needs its own.
  void write_manifest(const fs::path& session_dir) {
    Json urls = Json::array(), refs = Json::array();
    for (int n = 1; n <= 10; ++n) {
      urls.push_back(figure(n));
      refs.push_back("@image:us7_fig" + std::to_string(n));
    }
    ostrel::test::write_text(session_dir / "downloads" / "document-fetch" / "index.json",
                             Json{{"items", {{{"id", "US7"}, {"image_urls", urls}, {"image_refs", refs}}}}}.dump());
  }

  // Queues one reply for one model request, so it has to run before the call that will use it.
  // Calls expected to fail early get no reply.
  void answer(const std::string& text) { llm.enqueue(LlmRoute::openai_chat_completions, ostrel::test::json_response(chat_completion_answer(text))); }

  // Both branches of the conditional are lvalues, so the tool works on the caller's own object and
  // the test can read the changes afterwards. Calls that run at the same time must therefore pass
  // different states.
  std::expected<Json, std::string> call(const Json& input, ostrel::runtime::ToolSessionState* state = nullptr,
                                        std::string session_id = "s1") {
    return tool_images({.store = store,
                        .session_id = std::move(session_id),
                        .session = state ? *state : session,
                        .input = input,
                        .local_path_readable = [this](const fs::path& path) {
                          return path.string().starts_with(session.session_dir.string());
                        }});
  }
};

TEST_F(ImagesTool, CallsThatEndBeforeAnyModelRequest) {
  // The same opening is shared by two errors that differ in their advice: without images the
  // caller is told to start a fresh batch, with images that an instruction is needed.
  const std::string unknown = "Unknown continuation_state_id: nope.";
  struct Case {
    Json input;
    std::string error;
  };
  // An empty error string stands for a type error, whose exact wording is not pinned. The rows
  // also fix the order of checks: analyze with neither images nor instruction complains about the
  // instruction first, and a blank continuation id counts as none. A null images value is a type
  // error, while leaving the field out means no images.
  const Case cases[] = {
      {Json{{"images", {"a"}}}, "missing field `action`"},
      {Json{{"action", 5}}, ""},
      {Json{{"action", "inspect"}, {"images", nullptr}}, ""},
      {Json{{"action", "inspekt"}}, "Invalid images action: inspekt. Supported actions: inspect, analyze"},
      {Json{{"action", " Inspect "}}, "At least one image is required"},
      {Json{{"action", "inspect"}, {"images", Json::array()}}, "At least one image is required"},
      {Json{{"action", " ANALYZE "}}, "images.analyze requires a non-empty instruction"},
      {Json{{"action", "analyze"}, {"continuation_state_id", "  "}, {"instruction", "x"}},
       "At least one image is required"},
      {Json{{"action", "analyze"}, {"continuation_state_id", " nope "}},
       unknown + " Start a fresh image analysis batch first."},
      {Json{{"action", "analyze"}, {"continuation_state_id", "nope"}, {"images", {"@image:x"}}},
       unknown + " Fresh image analysis requires a non-empty instruction when images are provided."},
      {Json{{"action", "analyze"}, {"instruction", "x"}, {"scope_kind", "everything"}, {"images", {figure(1)}}},
       "Invalid scope_kind: everything. Supported values: recommended, full_sweep, custom."},
  };
  for (const auto& c : cases) {
    auto result = call(c.input);
    ASSERT_FALSE(result) << c.input.dump();
    if (c.error.empty()) {
      EXPECT_NE(result.error().find("invalid type"), std::string::npos) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error) << c.input.dump();
    }
  }
  // Checked once after the whole table, so a single request from any row fails the test.
  EXPECT_TRUE(llm.requests().empty());
}

TEST_F(ImagesTool, InspectListsEverySourceItsOwnItemAndReadsRawPathsOnlyInReadableFolders) {
  ostrel::test::write_text(session.session_dir / "shot.png", "png");
  std::string inside = (session.session_dir / "shot.png").string();
  // The same file is given twice to show that inspect does not merge duplicates: total is 3 and
  // the first two items are equal.
  auto result = call(Json{{"action", "inspect"}, {"images", {inside, inside, figure(2)}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["action"], "inspect");
  EXPECT_EQ((*result)["total"], 3);
  EXPECT_EQ((*result)["previewable_count"], 3);
  EXPECT_EQ((*result)["items"][0], (*result)["items"][1]);
  // A figure given by URL gets a ref made from the item id and its position, us7_2, although the
  // manifest lists us7_fig2 for it.
  EXPECT_EQ((*result)["items"][2]["image_ref"], "@image:us7_2");

  // The file really exists, so the refusal that follows is about the folder it lies in and not
  // about a missing file.
  ostrel::test::write_text(root / "Desktop" / "shot.png", "png");
  // Kept to show that a refused inspect registers no image asset in the session.
  auto before = session.image_assets;
  auto outside = call(Json{{"action", "inspect"}, {"images", {"~/Desktop/shot.png"}}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(),
            "PATH_HANDLE_REQUIRED: images.inspect reads local files through a readable handle such as @session/... "
            "or @upload:...; '" + (root / "Desktop" / "shot.png").string() +
                "' lies outside the session's readable folders");
  EXPECT_EQ(session.image_assets, before);
  // A path outside the readable folders that does not exist is reported as not found, so the
  // existence check comes before the folder rule.
  auto missing = call(Json{{"action", "inspect"}, {"images", {"~/Desktop/none.png"}}});
  EXPECT_EQ(missing.error(), "File not found: " + (root / "Desktop" / "none.png").string());
}

TEST_F(ImagesTool, AWalkOfTenFiguresByContinuationId) {
  answer("Figures 3, 1 and 5.");
  // Mixes refs and a URL, out of manifest order. Three of ten figures are taken, which leaves 7
  // for batches of 3, 3 and 1, four batches in all.
  auto first = call(Json{{"action", "analyze"}, {"instruction", "find the claims"}, {"scope_kind", "recommended"},
                         {"images", {"@image:us7_fig3", figure(1), "@image:us7_fig5"}}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["action"], "analyze");
  EXPECT_EQ((*first)["batch_index"], 1);
  EXPECT_EQ((*first)["batch_count"], 4);
  EXPECT_EQ((*first)["remaining_count"], 7);
  ASSERT_TRUE(first->contains("follow_up"));
  std::string id = (*first)["continuation_state_id"];
  // A reference into the session's own map, used before the next call, because later calls work on
  // that same map.
  const auto& stored = session.image_analysis_continuations.at(id);
  EXPECT_EQ(stored.next_index, 3u);
  EXPECT_EQ(stored.opening_batch_size, 3u);
  EXPECT_EQ(stored.batches_completed, 1u);
  EXPECT_EQ(ostrel::runtime::find_session_state(store, "s1")->image_analysis_continuations.count(id), 1u)
      << "handed back to the store";

  struct Step {
    int batch;
    std::uint64_t next;
    int remaining;
  };
  // Each row gives the batch number, the position after it and what is left. From 3 the position
  // goes to 6, 9 and 10, and the last step advances by one figure only.
  for (Step step : {Step{2, 6, 4}, Step{3, 9, 1}, Step{4, 10, 0}}) {
    answer("batch " + std::to_string(step.batch));
    // As long as the state has figures left, the images given along with the id are not used; the
    // batch comes from the stored position. No instruction is sent either, so the stored one has
    // to serve.
    auto next = call(Json{{"action", "analyze"}, {"continuation_state_id", id}, {"images", {"@image:ignored"}}});
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ((*next)["batch_index"], step.batch);
    EXPECT_EQ((*next)["remaining_count"], step.remaining);
    EXPECT_EQ((*next)["has_more"], step.remaining != 0);
    EXPECT_EQ(next->contains("follow_up"), step.remaining != 0);
    EXPECT_EQ(session.image_analysis_continuations.at(id).next_index, step.next);
  }
  auto requests = llm.requests_to(LlmRoute::openai_chat_completions);
  ASSERT_EQ(requests.size(), 4u);
  // The opening asked for figures 3, 1 and 5, so the first one left in manifest order is figure 2.
  EXPECT_NE(requests[1].body.find(figure(2)), std::string::npos) << "batch 2 starts with the first unasked figure";
  EXPECT_NE(requests[1].body.find("find the claims"), std::string::npos) << "the stored instruction is reused";

  // The same exhausted id is tried three ways. Alone it is an error, with images but no
  // instruction it is an error that asks for one, and with both it starts a fresh batch and says
  // so in a warning.
  auto done = call(Json{{"action", "analyze"}, {"continuation_state_id", id}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "No remaining images for continuation_state_id=" + id +
                              ". Start a new figure scope if you need more analysis.");
  auto done_with_images = call(Json{{"action", "analyze"}, {"continuation_state_id", id}, {"images", {figure(1)}}});
  EXPECT_EQ(done_with_images.error(), "No remaining images for continuation_state_id=" + id +
                                          ". Fresh image analysis requires a non-empty instruction when images are "
                                          "provided.");
  // Queued only now because the two calls before it end without a model request; a reply queued
  // earlier would have been left waiting for this one.
  answer("fresh");
  auto fresh = call(Json{{"action", "analyze"}, {"continuation_state_id", id}, {"images", {figure(1)}},
                         {"instruction", "again"}, {"scope_kind", "custom"}});
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ((*fresh)["warnings"], Json::array({"Ignored exhausted continuation_state_id=" + id +
                                               " and started a fresh image batch because explicit images were "
                                               "provided."}));
}

TEST_F(ImagesTool, AStoredStateWithoutAnInstructionNeedsOne) {
  ostrel::runtime::ImageAnalysisContinuationState state{.continuation_state_id = "c1", .manifest_item_id = "US7"};
  state.image_refs = {"@image:us7_fig1", "@image:us7_fig2"};
  // Leaves one of the two figures to do, so the call cannot fail for being exhausted and the
  // missing instruction is what stops it.
  state.next_index = 1;
  session.image_analysis_continuations["c1"] = state;
  auto blank = call(Json{{"action", "analyze"}, {"continuation_state_id", "c1"}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "images.analyze continuation requires an instruction or a stored prior instruction");

  answer("unknown id, fresh batch");
  // An unknown id is not fatal when images and an instruction come with it: the id is dropped with
  // a warning and the images are analysed as a new batch.
  auto unknown = call(Json{{"action", "analyze"}, {"continuation_state_id", "zz"}, {"instruction", "look"},
                           {"images", {figure(4)}}, {"scope_kind", "custom"}});
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ((*unknown)["warnings"][0], "Ignored invalid continuation_state_id=zz and started a fresh image batch "
                                       "because explicit images were provided.");
  // A custom scope leaves no state to continue, so the result must not carry an id, least of all
  // the ignored one.
  EXPECT_FALSE(unknown->contains("continuation_state_id"));
}

TEST_F(ImagesTool, AnalyzeKeepsTheCallsOtherStateAndTakesOverTheStoresImageState) {
  ostrel::runtime::ImageAnalysisContinuationState elsewhere{.continuation_state_id = "from-store"};
  // Puts a continuation into the store after the working copy was taken, so the copy lacks it
  // until the call brings it over. The empty expected returned by the callback reports success.
  ASSERT_TRUE(ostrel::runtime::change_session_state(store, "s1", [&](ostrel::runtime::SessionState& stored) {
    stored.image_analysis_continuations["from-store"] = elsewhere;
    return std::expected<void, std::string>{};
  }));
  // These two fields are changed in the working copy alone. They must survive the call, which
  // replaces image state but not path handles or source refs.
  session.path_handles.insert_or_assign("@upload:u9", ostrel::runtime::PathHandleEntry{});
  session.turn_source_refs = {"@upload:u9"};

  answer("ok");
  auto result = call(Json{{"action", "analyze"}, {"instruction", "x"}, {"images", {figure(1)}}, {"scope_kind", "custom"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(session.path_handles.count("@upload:u9"), 1u) << "the call's own handles stay";
  EXPECT_EQ(session.turn_source_refs, std::vector<std::string>{"@upload:u9"});
  EXPECT_EQ(session.image_analysis_continuations.count("from-store"), 1u) << "the store's state is taken over";
  auto stored = ostrel::runtime::find_session_state(store, "s1");
  // The other direction: assets registered during the call end up in the store too, so both sides
  // agree afterwards.
  EXPECT_EQ(stored->image_assets, session.image_assets);
}

TEST_F(ImagesTool, AStopWhileWaitingForThePermitEndsTheCallAndHoldsNothing) {
  // The semaphore is held in a variable for the whole test, since the permit refers to it and the
  // registry keeps none alive.
  auto semaphore = get_or_create_analyze_image_single_flight("s1");
  auto held = semaphore->try_acquire();
  ASSERT_TRUE(held);
  std::stop_source stop;
  Json input{{"action", "analyze"}, {"instruction", "x"}, {"images", {figure(1)}}};
  // Runs on its own thread because the call blocks while the test holds the permit.
  auto waiting = std::async(std::launch::async, [&] {
    return tool_images({.store = store, .session_id = "s1", .session = session, .input = input, .stop = stop.get_token()});
  });
  // The stop may arrive before the call starts to wait or while it waits; the expected result is
  // the same, so no sleep or signal is needed here.
  stop.request_stop();
  auto result = waiting.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "E_REQUEST_CANCELLED");
  // The test gives back its own permit first. Only then does a successful try_acquire prove that
  // the stopped call left none taken.
  held->release();
  EXPECT_TRUE(semaphore->try_acquire()) << "the stopped call holds no permit";
  EXPECT_TRUE(llm.requests().empty());
}

TEST_F(ImagesTool, AnalyzeCallsOfOneSessionRunOneAfterTheOther) {
  auto other = working_state("s2");
  write_manifest(other.session_dir);
  // Each answer waits for the request of its own session's instruction, so the
  // order in which the two sessions' requests arrive does not matter.
  auto answer_for = [&](const std::string& text, const std::string& instruction, bool stall) {
    auto reply = ostrel::test::json_response(chat_completion_answer(text));
    // A stalled reply keeps its request open before any response is sent, which keeps the first
    // analysis, and with it the permit of s1, in progress until release_stalls.
    reply.stall_before_head = stall;
    reply.for_body_containing = instruction;
    llm.enqueue(LlmRoute::openai_chat_completions, std::move(reply));
  };
  // The first and third replies match the same instruction and are used in the order queued, so
  // the stalled one goes to the first call of s1 and the plain one to the second.
  answer_for("first", "first-session-task", true);
  answer_for("second session", "other-session-task", false);
  answer_for("same session, second call", "first-session-task", false);

  auto analyze = Json{{"action", "analyze"}, {"instruction", "first-session-task"}, {"images", {figure(1)}}, {"scope_kind", "custom"}};
  auto analyze_other = analyze;
  analyze_other["instruction"] = "other-session-task";
  // Each concurrent call gets its own working copy, as two threads writing to one state would
  // race. What the calls of s1 share is the store and the semaphore.
  ostrel::runtime::ToolSessionState copy_one = session, copy_two = session;
  auto first = std::async(std::launch::async, [&] { return call(analyze, &copy_one); });
  // Waits until the model has the first request, which shows that the first call holds the permit.
  // Without this the second call could get ahead and the replies would swap.
  ASSERT_TRUE(llm.wait_for_requests_to(LlmRoute::openai_chat_completions, 1));
  auto same_session = std::async(std::launch::async, [&] { return call(analyze, &copy_two); });
  // Runs to its end on this thread while the first call is still stalled, so it would hang here if
  // sessions shared one permit.
  auto other_session = call(analyze_other, &other, "s2");
  ASSERT_TRUE(other_session) << other_session.error();
  EXPECT_EQ((*other_session)["analysis"], "second session") << "another session does not wait";
  // The two requests are the stalled one of s1 and the finished one of s2. A third would mean that
  // the second call of s1 had passed the permit.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_chat_completions).size(), 2u) << "the second call of s1 waits for the first";

  // Lets the first call finish and give up its permit; the second call can then send its request,
  // which brings the total to three.
  llm.release_stalls();
  ASSERT_TRUE(first.get());
  auto second = same_session.get();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["analysis"], "same session, second call");
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_chat_completions).size(), 3u);
}

}  // namespace
