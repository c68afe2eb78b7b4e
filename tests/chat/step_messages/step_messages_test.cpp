/*
 * Runs the step message preparation on small hand-built transcripts and checks which messages and
 * context layers come out, in what order, and what the returned figures say about fitting them
 * into a window. A test fills the fixture's session, setup, cards and inject modes, calls
 * `prepare`, and compares the messages as short labels made by `shape`. Those fixture fields are
 * read again at the next `prepare`, so a test can change one between two calls and see its effect.
 * Tight windows are either small literals or derived from the estimate of an earlier call with
 * ample room.
 */
#include "chat/step_messages/step_messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "context_packs/context_pack_text.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::AnthropicMessage;

AnthropicMessage user(std::string text) { return {"user", {llm::TextBlock{std::move(text)}}}; }
AnthropicMessage assistant(std::string text) { return {"assistant", {llm::TextBlock{std::move(text)}}}; }

// What a message is, for comparing whole lists: a label's name, or the first text.
std::string shape(const AnthropicMessage& message) {
  // The first block alone names the message, so an assistant message with text followed by a tool
  // call is labelled by its text. `at` throws on a message without blocks, which fails the test
  // instead of reading past the end.
  const llm::ContentBlock& first = message.content.at(0);
  if (const auto* payload = std::get_if<llm::ContextPayloadBlock>(&first)) return "[" + payload->kind + "]";
  // Cutting at 20 characters keeps long filler out of the expected lists: "first question " has
  // 15, so five of the 400 letters after it remain and the label is "first question aaaaa".
  if (const auto* text = std::get_if<llm::TextBlock>(&first)) return text->text.substr(0, 20);
  if (std::holds_alternative<llm::ToolUseBlock>(first)) return "(tool use)";
  return "(tool result)";
}

std::vector<std::string> shapes(const std::vector<AnthropicMessage>& messages) {
  std::vector<std::string> out;
  for (const AnthropicMessage& message : messages) out.push_back(shape(message));
  return out;
}

// The payload of the layer labelled `kind`, which the test expects among the messages.
const infra::OrderedJson& layer_payload(const std::vector<AnthropicMessage>& messages, std::string_view kind) {
  // `shape` serves as the projection, so the search compares labels such as "[working_set_v1]" and
  // returns the first match.
  const auto found = std::ranges::find(messages, "[" + std::string(kind) + "]", shape);
  EXPECT_NE(found, messages.end()) << kind;
  // The returned reference points into `messages`, so the caller has to keep the prepared result
  // in a named variable while reading the payload.
  return std::get<llm::ContextPayloadBlock>(found->content.at(0)).payload;
}

// Ids and sources differ by index, so no two cards are duplicates, and the fixed 60-character
// claim makes the working set grow with `count`. A count of 3 gives E0 to E2, which the first test
// finds again as three anchors.
std::vector<evidence::EvidenceCard> citable_cards(int count) {
  std::vector<evidence::EvidenceCard> cards;
  for (int i = 0; i < count; ++i)
    cards.push_back({.id = "E" + std::to_string(i),
                     .claim = std::string(60, 'c'),
                     .source_type = "web",
                     .source_id = "https://example.org/" + std::to_string(i)});
  return cards;
}

// GoogleTest builds a new fixture for each test, so changes to these fields never leak from one
// test to another.
class StepMessages : public ::testing::Test {
 protected:
  // The two prompts differ in text and in length, 219 characters against 14. A test can therefore
  // tell which one was sent, and choosing the minimal one frees room.
  StepMessages() {
    setup.system_prompt = "FULL SYSTEM PROMPT " + std::string(200, 'f');
    setup.minimal_system_prompt = "MINIMAL PROMPT";
  }

  PreparedStepMessages prepare(const std::vector<AnthropicMessage>& messages, std::uint64_t window,
                               std::uint32_t step = 2) {
    // The request id "r1" is fixed here. The turn index test relies on that: its records carry
    // "r0" and so belong to an earlier request.
    return prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
        {.messages = messages,
         .session = session,
         .setup = setup,
         .request_id = "r1",
         .step = step,
         .step_limit = 10,
         .evidence_cards = cards,
         .evidence_view = view,
         .tools = tools,
         .context_window = window,
         .inject_modes = &inject_modes});
  }

  // Large enough that none of these transcripts has to be trimmed, so an estimate taken with it
  // serves as the untrimmed size.
  static constexpr std::uint64_t roomy = 1'000'000;
  runtime::SessionState session;
  ChatTurnSetup setup;
  std::vector<evidence::EvidenceCard> cards;
  evidence::EvidenceSessionView view;
  std::vector<llm::ToolDefinition> tools = {{"files", "Reads files", Json{{"type", "object"}}}};
  // With both modes at never, a progress layer is not expected by default; a test that wants one
  // sets a mode or supplies something else for the pack, such as resources.
  StepInjectModes inject_modes{.context_pack = context_packs::InjectMode::never, .tool_recovery = context_packs::InjectMode::never};
};

// The model reads the exchange it answers last: the user's newest message,
// or in a later step the newest tool call and its result, with the layers
// right before it.
TEST_F(StepMessages, PlacesLayersAroundTheTranscriptInTheirFixedOrder) {
  // The summary, the mission with its always mode, and the cards give content to layers that are
  // missing when the session is empty, as the next test shows.
  session.history_summary.evicted_span_summaries = {"we talked about cats"};
  session.mission = runtime::SessionMission{.objective_raw = "Compare the notes", .revision = 1};
  cards = citable_cards(3);
  inject_modes.context_pack = context_packs::InjectMode::always;
  // The first message is a built context pack and must vanish, while the fourth merely mentions
  // the same tag in typed text and must stay. Five messages go in, four come out, and five layers
  // join them, which makes the nine labels expected below.
  const std::vector<AnthropicMessage> transcript = {
      {"user", {context_packs::context_pack_block("<history_tail>older turns</history_tail>")}},
      user("question one"), assistant("answer one"), user("again <history_tail> kept"), user("question two")};
  const PreparedStepMessages prepared = prepare(transcript, roomy);
  EXPECT_EQ(shapes(prepared.messages),
            (std::vector<std::string>{"[registry_v1]", "[transcript_summary_v1]", "question one", "answer one",
                                      "again <history_tail>", "[transcript_v1]", "[progress_v1]", "[working_set_v1]",
                                      "question two"}))
      << "an injected context pack is scaffolding, never sent raw; what the user typed is sent as text";
  const auto& working_set = layer_payload(prepared.messages, "working_set_v1");
  EXPECT_EQ(working_set["schema_version"], "working_set_v1");
  EXPECT_EQ(working_set["citation_anchors"]["anchors"].size(), 3u);
  // Parts without content are left out as keys, not written as null or empty; `memory_recall` does
  // appear once a memory overlay is set, as in the last test.
  EXPECT_FALSE(working_set.contains("search"));
  EXPECT_FALSE(working_set.contains("memory_recall"));

  EXPECT_EQ(prepared.prompt_mode, "full");
  EXPECT_EQ(prepared.context_pressure, "relaxed");
  EXPECT_EQ(prepared.system_prompt, setup.system_prompt);
  EXPECT_EQ(prepared.policy_reasons, (std::vector<std::string>{"default_full"}));
  EXPECT_TRUE(prepared.progress_injected);
  EXPECT_GT(prepared.progress_chars, 0u);
  EXPECT_TRUE(prepared.decision_should_inject);
  EXPECT_FALSE(prepared.payload_fit_applied);
  // One iteration means the first plan already fitted, which is why the estimates before and after
  // fitting are equal.
  EXPECT_EQ(prepared.planner_iterations, 1u);
  EXPECT_EQ(prepared.est_tokens_before_payload_fit, prepared.est_tokens_before_send);
  EXPECT_GT(prepared.runtime_reserved_tokens, 0u);
  EXPECT_TRUE(prepared.dropped_runtime_layers.empty());

  // A later step: the tool exchange ends the list, an older one stays before the layers.
  std::vector<AnthropicMessage> later = transcript;
  for (const char* id : {"c1", "c2"}) {
    // Call and result share an id, which is what makes them a pair. With two pairs, "question two"
    // and the c1 pair move ahead of the layers and c2 alone follows them.
    later.push_back({"assistant", {llm::ToolUseBlock{id, "files", Json{{"p", id}}}}});
    later.push_back({"user", {llm::ToolResultBlock{id, Json(id), std::nullopt}}});
  }
  const PreparedStepMessages step = prepare(later, roomy);
  EXPECT_EQ(shapes(step.messages),
            (std::vector<std::string>{"[registry_v1]", "[transcript_summary_v1]", "question one", "answer one",
                                      "again <history_tail>", "question two", "(tool use)", "(tool result)",
                                      "[transcript_v1]", "[progress_v1]", "[working_set_v1]", "(tool use)",
                                      "(tool result)"}));
  // Both results have the same label, so the id is needed to prove that the newer one is last.
  EXPECT_EQ(std::get<llm::ToolResultBlock>(step.messages.back().content.at(0)).tool_use_id, "c2");
}

TEST_F(StepMessages, LeavesOutLayersWithNothingToCarry) {
  const PreparedStepMessages prepared = prepare({user("hello")}, roomy);
  EXPECT_EQ(shapes(prepared.messages), (std::vector<std::string>{"[registry_v1]", "[transcript_v1]", "hello"}));
  EXPECT_FALSE(prepared.progress_injected);
  EXPECT_EQ(prepared.progress_chars, 0u);
}

TEST_F(StepMessages, InjectSettingsDecideWhetherTheProgressPackReadsTheTurnsIndex) {
  // The index the turn holds (no file behind it): two calls of the previous
  // request, one of whose results the step's messages already show.
  context_packs::TurnContextIndex index;
  // Record c0 appears nowhere in the transcript. Record c9 has a different call id from c1 but
  // shares its reference "@tool:a" and its path b.txt, so it counts as already shown.
  index.records = {{.request_id = "r0", .step = 1, .tool_call_id = "c0", .tool_name = "files",
                    .input = Json{{"action", "read"}, {"path", "old.txt"}},
                    .result_digest = Json{{"display_ref", "@tool:old"}}},
                   {.request_id = "r0", .step = 2, .tool_call_id = "c9", .tool_name = "files",
                    .input = Json{{"action", "read"}, {"path", "b.txt"}},
                    .result_digest = Json{{"display_ref", "@tool:a"}}}};
  setup.turn_context_index.index = index;
  struct Case {
    StepInjectModes modes;
    bool progress;
    bool emphasis;
  };
  // Either mode set to always brings the pack in, and `tool_recovery` also switches the emphasis.
  // Automatic on both sides yields no pack for this transcript, the same outcome as never.
  const std::vector<Case> cases = {{{context_packs::InjectMode::always, context_packs::InjectMode::never}, true, false},
                                   {{context_packs::InjectMode::never, context_packs::InjectMode::always}, true, true},
                                   {{context_packs::InjectMode::automatic, context_packs::InjectMode::automatic}, false, false},
                                   {{context_packs::InjectMode::never, context_packs::InjectMode::never}, false, false}};
  const std::vector<AnthropicMessage> transcript = {
      user("read it"),
      {"assistant", {llm::ToolUseBlock{"c1", "files", Json::object()}}},
      {"user",
       {llm::ToolResultBlock{
           "c1", Json{{"request_id", "r1"}, {"tool_call_id", "c1"}, {"display_ref", " @tool:a"}, {"output_paths", {"b.txt"}}},
           std::nullopt}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.modes.context_pack) << "/"
                                      << static_cast<int>(c.modes.tool_recovery));
    inject_modes = c.modes;
    const PreparedStepMessages prepared = prepare(transcript, roomy);
    EXPECT_EQ(prepared.progress_injected, c.progress);
    EXPECT_EQ(prepared.decision_should_inject, c.progress);
    EXPECT_EQ(prepared.progress_emphasis, c.emphasis);
    // Two records less the one already shown leaves c0, hence 1; without a pack the count stays 0.
    EXPECT_EQ(prepared.turn_context_recovery_records, c.progress ? 1u : 0u) << "the shown result is not listed again";
    if (!c.progress) continue;
    const auto found = std::ranges::find_if(prepared.messages, [](const AnthropicMessage& m) {
      return shape(m) == "[progress_v1]";
    });
    // The assertion ends the test here, since the next line dereferences the iterator.
    ASSERT_NE(found, prepared.messages.end());
    const Json& pack = std::get<llm::ContextPayloadBlock>(found->content[0]).payload;
    EXPECT_EQ(pack["emphasis"], c.emphasis ? "tool_recovery" : "task_continuity");
    EXPECT_EQ(pack["recent_tool_recovery"]["request_id"], "r0");
    // Both references come from c0, its input path first and its display reference second; nothing
    // from c9 may appear.
    EXPECT_EQ(pack["key_refs"], Json({"old.txt", "@tool:old"}));
  }
}

TEST_F(StepMessages, TheRegistrysResourceStatesAndArtifactsReachTheProgressPack) {
  session.skill_resource_states["demo::references/a.md"] = {
      .skill_name = "demo", .resource_id = "references/a.md", .content_sha256 = "abc", .updated_at = 5};
  // The map key differs from `image_ref` on purpose: the pack's handle must be the reference
  // "@image:1".
  session.image_assets["img-1"] = {.image_ref = "@image:1", .original_source = "/tmp/a.png", .origin_kind = "upload"};
  const PreparedStepMessages prepared = prepare({user("hello")}, roomy);
  const auto found = std::ranges::find_if(prepared.messages, [](const AnthropicMessage& m) {
    return shape(m) == "[progress_v1]";
  });
  ASSERT_NE(found, prepared.messages.end()) << "resources alone make a pack";
  const Json& pack = std::get<llm::ContextPayloadBlock>(found->content[0]).payload;
  EXPECT_EQ(pack["resources"], Json::parse(R"([{"content_sha256":"abc","resource_id":"references/a.md",
                                                "skill_name":"demo","status":"read","updated_at":5}])"));
  // The whole array is compared, so an added field holding /tmp/a.png would fail the test.
  EXPECT_EQ(pack["recovery_artifacts"],
            Json::parse(R"([{"handle":"@image:1","kind":"image","recoverability":"durable_path"}])"))
      << "paths are withheld";
}

TEST_F(StepMessages, RaisesTheReserveThenDropsTheWorkingSetWhenNothingFits) {
  cards = citable_cards(4);
  const std::vector<AnthropicMessage> transcript = {user(std::string(4000, 'q'))};
  const PreparedStepMessages prepared = prepare(transcript, 200);
  // Without a working set the planner stops after 3 rounds, as checked below. Six is therefore
  // three rounds with the layer and three more once it is dropped.
  EXPECT_EQ(prepared.planner_iterations, 6u);
  EXPECT_EQ(prepared.dropped_runtime_layers, (std::vector<std::string>{"working_set_v1"}));
  EXPECT_TRUE(prepared.payload_fit_applied);
  // The 4000-character question alone is too big for the window and is still kept, so the result
  // stays over 200. `payload_fit_applied` thus reports that trimming took place, not that the step
  // fits.
  EXPECT_GT(prepared.est_tokens_before_send, 200u);
  EXPECT_GT(prepared.est_tokens_before_payload_fit, prepared.est_tokens_before_send);
  for (const AnthropicMessage& message : prepared.messages) EXPECT_NE(shape(message), "[working_set_v1]");
  EXPECT_EQ(shape(prepared.messages.back()), std::string(20, 'q')) << "the latest message is never dropped";

  cards.clear();
  EXPECT_EQ(prepare(transcript, 200).planner_iterations, 3u) << "without a working set there is nothing to drop";
}

TEST_F(StepMessages, DroppingTheWorkingSetCanMakeTheStepFit) {
  const std::vector<AnthropicMessage> transcript = {user("a question")};
  // The window is measured, not written as a number, so the test holds if the token estimate
  // changes.
  const std::uint64_t without = prepare(transcript, roomy).est_tokens_before_send;
  cards = citable_cards(20);
  const std::uint64_t with = prepare(transcript, roomy).est_tokens_before_send;
  // If the cards added nothing to the estimate, the window below would hold them and no drop would
  // be tested.
  ASSERT_GT(with, without);

  const PreparedStepMessages prepared = prepare(transcript, without);
  // Three rounds with the working set fail, and the first one without it fits: 3 + 1 = 4.
  EXPECT_EQ(prepared.planner_iterations, 4u);
  EXPECT_EQ(prepared.dropped_runtime_layers, (std::vector<std::string>{"working_set_v1"}));
  EXPECT_LE(prepared.est_tokens_before_send, without) << "the pack squeezed as well: the minimal prompt is sent";
  EXPECT_GT(prepared.est_tokens_before_payload_fit, without);
}

TEST_F(StepMessages, FitsTheTranscriptWithoutSplittingAToolCallFromItsResult) {
  const std::vector<AnthropicMessage> transcript = {
      user("first question " + std::string(400, 'a')),
      {"assistant", {llm::TextBlock{"looking"}, llm::ToolUseBlock{"c1", "files", Json{{"p", std::string(4000, 'i')}}}}},
      {"user", {llm::ToolResultBlock{"c1", Json(std::string(4000, 'r')), std::nullopt}}},
      assistant("found it"),
      user("second question"),
      {"assistant", {llm::ToolUseBlock{"c2", "files", Json{{"p", "x"}}}}},
      {"user", {llm::ToolResultBlock{"c2", Json("y"), std::nullopt}}}};
  const std::uint64_t full = prepare(transcript, roomy).est_tokens_before_send;
  // The estimate is unsigned, so `full` must be above 400 or the window would wrap to a huge
  // value. The 8000 characters of the c1 pair keep it well above that and make that pair the
  // obvious one to give up.
  const PreparedStepMessages prepared = prepare(transcript, full - 400);
  // The c1 call message would be labelled "looking" after its text, so the absence of that label
  // shows that the text left together with its call.
  EXPECT_EQ(shapes(prepared.messages),
            (std::vector<std::string>{"[registry_v1]", "first question aaaaa", "found it", "second question",
                                      "[transcript_v1]", "(tool use)", "(tool result)"}))
      << "the older pair goes whole, the newest one stays";
  EXPECT_EQ(prepared.metrics.lost_tool_pair_count, 1u);
  EXPECT_EQ(prepared.metrics.retained_tool_pair_count, 1u);
  // One lost pair is two messages, the call and its result.
  EXPECT_EQ(prepared.metrics.dropped_non_scaffold_message_count, 2u);
  EXPECT_LE(prepared.est_tokens_before_send, full - 400);
  // A lost pair tightens the pressure; with no signal for the full prompt the minimal one is sent.
  EXPECT_EQ(prepared.context_pressure, "tight");
  EXPECT_EQ(prepared.prompt_mode, "minimal");
  EXPECT_EQ(prepared.system_prompt, "MINIMAL PROMPT");
  EXPECT_EQ(prepared.policy_reasons, (std::vector<std::string>{"context_pressure_tight"}));

  // The transcript and window stay the same, so the signal alone accounts for the change of prompt
  // mode.
  setup.prompt_mode_signals.early_session = true;
  const PreparedStepMessages early = prepare(transcript, full - 400);
  EXPECT_EQ(early.prompt_mode, "full") << "an early session outweighs the tight pressure";
}

// A long run of tool calls after the question never pushes the question out.
TEST_F(StepMessages, KeepsTheUsersNewestMessageWhateverFollowsIt) {
  // Each pair carries 8000 characters of filler, so three of them come to 24000 against a window
  // of 1000 tokens.
  auto pair = [](std::string id) {
    return std::vector<AnthropicMessage>{
        {"assistant", {llm::ToolUseBlock{id, "files", Json{{"p", std::string(4000, 'i')}}}}},
        {"user", {llm::ToolResultBlock{id, Json(std::string(4000, 'r')), std::nullopt}}}};
  };
  std::vector<AnthropicMessage> transcript = {user("old question"), assistant("old answer"), user("the question")};
  for (const char* id : {"c1", "c2", "c3"}) std::ranges::copy(pair(id), std::back_inserter(transcript));
  const PreparedStepMessages prepared = prepare(transcript, 1000);
  const std::vector<std::string> kept = shapes(prepared.messages);
  // Counting to exactly 1 catches a duplicated question as well as a lost one.
  EXPECT_EQ(std::ranges::count(kept, "the question"), 1) << ::testing::PrintToString(kept);
  EXPECT_EQ(std::ranges::count(kept, "old question"), 0) << "the older turn gives way";
}

TEST_F(StepMessages, ReportsTheMemoryBlockOnlyWhereAMessageOpensWithIt) {
  // 41 is the length of the block: 18 for the opening tag, 4 for "cats" and 19 for the closing
  // tag.
  setup.memory_overlay = memory::RuntimeMemoryOverlay{
      .message = {"user", {llm::ContextPayloadBlock{"long_term_memory", Json("<long_term_memory>cats</long_term_memory>")}}},
      .chars = 41};
  const PreparedStepMessages absent = prepare({user("hello")}, roomy);
  EXPECT_FALSE(absent.injected_memory);
  EXPECT_EQ(absent.injected_memory_chars, 0u);
  // There are no cards here, so the recalled memory alone is enough to produce a working set.
  // Memory carried this way does not count as injected.
  const auto& working_set = layer_payload(absent.messages, "working_set_v1");
  EXPECT_EQ(working_set["memory_recall"], "<long_term_memory>cats</long_term_memory>");

  // The memory tag opens the second block, after a tool result, and is still recognised. The
  // reported 41 comes from the overlay, since this text has just 19 characters.
  const PreparedStepMessages present =
      prepare({{"user", {llm::ToolResultBlock{"c", "x", std::nullopt}, llm::TextBlock{"<long_term_memory>m"}}}}, roomy);
  EXPECT_TRUE(present.injected_memory);
  EXPECT_EQ(present.injected_memory_chars, 41u);
}

}  // namespace
}  // namespace ostrel::chat
