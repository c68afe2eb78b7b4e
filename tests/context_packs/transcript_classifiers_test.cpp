// How the projection reads a conversation: scaffold messages, the summarised
// watermark, the latest user text, the pack carried in a message, and the
// text token estimate.
#include "context_packs/transcript_classifiers.hpp"
#include "context_packs/context_pack_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::context_packs {
namespace transcript_classifiers_test {

using infra::Json;
using llm::AnthropicMessage;

// Each helper builds a message with exactly one block, which is what first_texts reads back.
AnthropicMessage user(std::string text) { return {"user", {llm::TextBlock{std::move(text)}}}; }
AnthropicMessage assistant(std::string text) { return {"assistant", {llm::TextBlock{std::move(text)}}}; }
// The payload's data is an empty object, so the kind is the only thing that can decide a
// classifier's answer.
AnthropicMessage payload(std::string kind) { return {"user", {llm::ContextPayloadBlock{std::move(kind), Json::object()}}}; }

// Reduces each message to its first block so that lists of messages can be compared as strings,
// with payload kinds in brackets to keep them apart from typed text. It throws for a message
// without blocks, and for one whose first block is neither text nor a payload, so only such
// messages may be passed.
std::vector<std::string> first_texts(const std::vector<AnthropicMessage>& messages) {
  std::vector<std::string> out;
  for (const AnthropicMessage& message : messages) {
    const auto* text = std::get_if<llm::TextBlock>(&message.content.at(0));
    out.push_back(text ? text->text : "[" + std::get<llm::ContextPayloadBlock>(message.content.at(0)).kind + "]");
  }
  return out;
}

TEST(TranscriptClassifiers, ScaffoldMessagesAreRuntimeBlocksPacksAndMemoryBlocks) {
  struct Case {
    const char* what;
    AnthropicMessage message;
    bool scaffold;
  };
  // The kind of block decides, not the words in it: the same history tail tag is scaffolding
  // inside a context pack block and conversation inside a text block. Kinds are compared exactly,
  // so a capital letter is enough to miss. A message without blocks counts as conversation.
  const std::vector<Case> cases = {
      {"progress block", payload("progress_v1"), true},
      {"continuity block", payload("session_continuity_v1"), true},
      {"ledger block", payload("session_tool_ledger_v1"), true},
      {"registry block is conversation context, not scaffolding", payload("registry_v1"), false},
      {"kind names are exact", payload("Progress_v1"), false},
      {"injected context pack", {"user", {context_pack_block("<history_tail>x</history_tail>")}}, true},
      {"injected long-term memory", payload("long_term_memory"), true},
      // What the user typed is conversation, whatever tags it holds.
      {"typed history tail", user("before <history_tail>x"), false},
      {"typed older pack wrapper", assistant("<ucmf_context_pack>"), false},
      {"typed memory block", user("q <long_term_memory>\nfacts</long_term_memory>"), false},
      {"plain text", user("a question"), false},
      {"no blocks", {"user", {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_runtime_scaffold_message(c.message.content), c.scaffold) << c.what;
}

TEST(TranscriptClassifiers, TheWatermarkSkipsCountedMessagesAndWhatCameBeforeThem) {
  // Three messages count towards the watermark: "one", "two" and "three". Progress blocks and
  // recovery texts do not, even with blanks in front of the recovery text.
  const std::vector<AnthropicMessage> transcript = {
      payload("progress_v1"), user("one"), user("  Internal runtime recovery: resume"), assistant("two"),
      payload("progress_v1"), user("three"),
  };
  struct Case {
    std::uint64_t watermark;
    std::vector<std::string> kept;
  };
  // The cut falls right after the last counted message, so uncounted ones behind it are kept.
  // Watermark 2 reaches "two", since the recovery text between is not counted, and leaves the
  // second progress block and "three". Watermark 0 keeps everything, the leading progress block
  // included, and one beyond the three counted messages leaves nothing.
  const std::vector<Case> cases = {
      {0, first_texts(transcript)},
      {1, {"  Internal runtime recovery: resume", "two", "[progress_v1]", "three"}},
      {2, {"[progress_v1]", "three"}},
      {3, {}},
      {4, {}},
      {99, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_texts(raw_transcript_after_persisted_watermark(transcript, c.watermark)), c.kept) << c.watermark;
}

TEST(TranscriptClassifiers, LatestUserTextIsTheFirstOrdinaryTextAsStored) {
  // Read from the end: the last user message holds only a recovery text and is passed over, the
  // assistant's answer is skipped, and in the message before it the tool result and the recovery
  // text give way to " newest ". The search stops there, so "second" is not joined on.
  const std::vector<AnthropicMessage> transcript = {
      user("  older  "),
      {"user", {llm::ToolResultBlock{"c", "r", std::nullopt}, llm::TextBlock{"Internal runtime recovery: x"},
                llm::TextBlock{" newest "}, llm::TextBlock{"second"}}},
      assistant("answer"),
      user("Internal runtime recovery: only"),
  };
  EXPECT_EQ(latest_user_text(transcript), " newest ");
  EXPECT_EQ(latest_user_text({transcript[0]}), "  older  ");
  // With only an answer and a recovery text left there is no user text, and the result is empty
  // rather than the recovery text.
  EXPECT_EQ(latest_user_text({transcript[2], transcript[3]}), std::nullopt);
}

TEST(TranscriptClassifiers, TheFirstInjectedHistoryTailIsFound) {
  const AnthropicMessage first{"user", {context_pack_block("<history_tail>1")}};
  const AnthropicMessage second{"user", {context_pack_block("<history_tail>2")}};
  // The typed tag at index 2 and the later pack at index 3 must not win over the pack at index 1.
  EXPECT_EQ(history_tail_pack_index(std::vector<AnthropicMessage>{user("a"), first, user("<history_tail>typed"), second}),
            1u);
  EXPECT_FALSE(history_tail_pack_index(std::vector<AnthropicMessage>{{"user", {context_pack_block("<ucmf_context_pack>")}}}))
      << "only the current wrapper is found";
  EXPECT_FALSE(history_tail_pack_index(std::vector<AnthropicMessage>{user("<history_tail>typed")})) << "typed text is never the pack";
}

TEST(TranscriptClassifiers, TextTokensCountAsciiByFourAndOtherCharactersByTwo) {
  // The two groups are rounded up separately and then added. "ab中" shows it: two ASCII characters
  // make 1 and one other character makes 1, so 2, while a single rounding of 2/4 + 1/2 would give
  // 1.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0}, {"abcd", 1}, {"abcde", 2}, {"中文", 1}, {"中文字", 2}, {"ab中", 2}};
  for (const auto& [text, tokens] : cases) EXPECT_EQ(estimate_context_text_tokens(text), tokens) << text;
}

}  // namespace transcript_classifiers_test
}  // namespace ostrel::context_packs
