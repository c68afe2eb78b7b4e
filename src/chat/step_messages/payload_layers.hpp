#pragma once
// The runtime payload messages a step adds around the transcript and the
// order in which they reach the model: registry and history summary first,
// then the transcript (without its first history-tail pack), with the
// transcript projection, the progress pack and the working set right before
// the exchange the model answers (the user's newest message, or the newest
// tool calls and their results), which it reads last.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "context_packs/step_message_projection.hpp"
#include "llm/conversation.hpp"
#include "llm/message_refs.hpp"

namespace ostrel::chat {

enum class RuntimePayloadSlot : std::uint8_t {
  registry = 0,
  history_summary = 1,
  transcript_projection = 2,
  working_set = 3,
  progress = 4,
};

struct RuntimePayloadLayer {
  std::string role = "user";
  std::vector<llm::ContentBlock> content;
  RuntimePayloadSlot slot = RuntimePayloadSlot::registry;
};

// A user layer of one labelled JSON block.
RuntimePayloadLayer labelled_payload_layer(std::string label, infra::OrderedJson payload, RuntimePayloadSlot slot);

// The "transcript_v1" projection of a transcript build.
std::optional<RuntimePayloadLayer> build_transcript_message(const context_packs::StepMessageBuildMetrics& metrics);

// A copy of `layers`, then the projection, then the progress layer, each when given.
std::vector<RuntimePayloadLayer> runtime_payload_layers_with_tail_and_progress(
    const std::vector<RuntimePayloadLayer>& layers, const std::optional<RuntimePayloadLayer>& projection,
    const std::optional<RuntimePayloadLayer>& progress);

std::vector<llm::AnthropicMessage> assemble_payload_messages(llm::MessageRefs transcript,
                                                             const std::vector<RuntimePayloadLayer>& layers);

// The same messages with, beside each, the transcript message it is a copy
// of (null for a layer's). `copy_of`, when given, makes each transcript
// message's copy (it may hand over one kept from the step before).
struct AssembledPayloadMessages {
  std::vector<llm::AnthropicMessage> messages;
  std::vector<const llm::AnthropicMessage*> sources;
};
using TranscriptMessageCopier = std::function<llm::AnthropicMessage(const llm::AnthropicMessage&)>;
AssembledPayloadMessages assemble_payload_messages_with_sources(llm::MessageRefs transcript,
                                                                const std::vector<RuntimePayloadLayer>& layers,
                                                                const TranscriptMessageCopier& copy_of = {});

}  // namespace ostrel::chat
