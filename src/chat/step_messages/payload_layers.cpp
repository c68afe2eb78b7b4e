/*
 * Turns the step's payload layers into messages and weaves them into the transcript. A layer's
 * slot, not its place in the input vector, decides its region: slots with a negative rank open the
 * list, and ranked ones stand together just before the newest exchange. Messages and sources grow
 * in lockstep, so an index into one is valid in the other. The source pointers refer to the
 * transcript's own messages and hold only while those stay in place.
 */
#include "chat/step_messages/payload_layers.hpp"

#include <algorithm>

#include "context_packs/transcript_classifiers.hpp"
#include "llm/budget_fitting.hpp"

namespace ostrel::chat {

namespace {

llm::AnthropicMessage message_of(const RuntimePayloadLayer& layer) { return {layer.role, layer.content}; }

// Rank of a layer that stands before the exchange the model answers.
int trailing_rank(RuntimePayloadSlot slot) {
  // The ranks differ from the enum's values: working_set is 3 and progress 4 there, yet progress
  // ranks 1 and working_set 2, which puts the working set nearest the exchange. A negative rank
  // marks a layer that goes ahead of the transcript.
  switch (slot) {
    case RuntimePayloadSlot::transcript_projection: return 0;
    case RuntimePayloadSlot::progress: return 1;
    case RuntimePayloadSlot::working_set: return 2;
    case RuntimePayloadSlot::registry:
    case RuntimePayloadSlot::history_summary: break;
  }
  return -1;
}

}  // namespace

RuntimePayloadLayer labelled_payload_layer(std::string label, infra::OrderedJson payload, RuntimePayloadSlot slot) {
  return {.content = {llm::ContextPayloadBlock{std::move(label), std::move(payload)}}, .slot = slot};
}

std::optional<RuntimePayloadLayer> build_transcript_message(const context_packs::StepMessageBuildMetrics& metrics) {
  const context_packs::TranscriptPayload payload{.schema_version = "transcript_v1",
                                  .plan = "raw_transcript_region",
                                  .tail_projection_mode = metrics.tail_projection_mode,
                                  .retained_message_count = metrics.retained_message_count,
                                  .retained_tool_pair_count = metrics.retained_tool_pair_count,
                                  .lost_tool_pair_count = metrics.lost_tool_pair_count,
                                  .compacted_chars = metrics.compacted_chars};
  // This path yields a layer even when every count is zero, so the projection has a cost in each
  // fit of the step.
  return labelled_payload_layer("transcript_v1", context_packs::transcript_payload_json(payload),
                                RuntimePayloadSlot::transcript_projection);
}

std::vector<RuntimePayloadLayer> runtime_payload_layers_with_tail_and_progress(
    const std::vector<RuntimePayloadLayer>& layers, const std::optional<RuntimePayloadLayer>& projection,
    const std::optional<RuntimePayloadLayer>& progress) {
  std::vector<RuntimePayloadLayer> all = layers;
  if (projection) all.push_back(*projection);
  if (progress) all.push_back(*progress);
  return all;
}

AssembledPayloadMessages assemble_payload_messages_with_sources(llm::MessageRefs transcript,
                                                                const std::vector<RuntimePayloadLayer>& layers,
                                                                const TranscriptMessageCopier& copy_of) {
  AssembledPayloadMessages out;
  out.messages.reserve(transcript.size() + layers.size());
  out.sources.reserve(transcript.size() + layers.size());
  auto add_layer = [&](const RuntimePayloadLayer& layer) {
    out.messages.push_back(message_of(layer));
    out.sources.push_back(nullptr);
  };
  for (const RuntimePayloadLayer& layer : layers)
    if (trailing_rank(layer.slot) < 0) add_layer(layer);
  std::vector<const RuntimePayloadLayer*> trailing;
  for (const RuntimePayloadLayer& layer : layers)
    if (trailing_rank(layer.slot) >= 0) trailing.push_back(&layer);
  // The sort is stable, so layers with the same slot keep their input order. Only pointers move;
  // the contents stay in `layers`.
  std::ranges::stable_sort(trailing, {}, [](const RuntimePayloadLayer* layer) { return trailing_rank(layer->slot); });
  // The model reads the exchange it answers last (the user's newest words, or
  // the newest tool calls and their results): the trailing layers go before it.
  const std::size_t exchange = llm::newest_exchange_start(transcript);
  // The first injected history-tail pack is not sent.
  const std::optional<std::size_t> pack = context_packs::history_tail_pack_index(transcript);
  // The loop runs one position past the last message, so an exchange index equal to the size still
  // gets its trailing layers. With 3 messages and exchange 3 they are added at i = 3, and the size
  // check then leaves before transcript[3] is read.
  for (std::size_t i = 0; i <= transcript.size(); ++i) {
    if (i == exchange)
      for (const RuntimePayloadLayer* layer : trailing) add_layer(*layer);
    if (i == transcript.size()) break;
    // The trailing layers are placed before this test, so skipping a pack that stands at the
    // exchange's start does not lose them. An empty `pack` equals no index, so nothing is skipped
    // then.
    if (i == pack) continue;
    if (copy_of) out.messages.push_back(copy_of(transcript[i]));
    else out.messages.push_back(transcript[i]);
    out.sources.push_back(&transcript[i]);
  }
  return out;
}

std::vector<llm::AnthropicMessage> assemble_payload_messages(llm::MessageRefs transcript,
                                                             const std::vector<RuntimePayloadLayer>& layers) {
  return assemble_payload_messages_with_sources(transcript, layers).messages;
}

}  // namespace ostrel::chat
