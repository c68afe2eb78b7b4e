/*
 * Builds a turn feature whose two hooks annotate a finished tool call, neither keeping state
 * between calls. The first hook works on the result alone. The second also needs the turn's
 * session, because path handles are registered there.
 */
#include "chat/result_annotations/result_annotations_turn_feature.hpp"

#include <cstddef>

#include "chat/mcp/mcp_result_enrichment.hpp"
#include "chat/tool_calls/tool_result_path_handles.hpp"
#include "chat/turn/chat_turn.hpp"
#include "infra/log/log.hpp"
#include "tools/digests/normalisers/result_summary.hpp"

namespace ostrel::chat {

namespace {

// Fills the state parameter of turn_feature; both hooks leave it unnamed and unused.
struct NoAnnotationState {};

}  // namespace

TurnFeature result_annotations_turn_feature() {
  return turn_feature<NoAnnotationState>({
      .name = "result_annotations",
      .enrich_result =
          [](ChatTurn&, NoAnnotationState&, FinishedToolCall& done) {
            tools::annotate_result_summary(done.call.name, done.call.input, done.result);
          },
      .after_tool_result =
          [](ChatTurn& turn, NoAnnotationState&, FinishedToolCall& done) {
            const std::size_t handles = register_tool_result_path_handles(turn.session, done.call, done.result);
            // Must follow the registration, whose count it takes, zero included. Only the log line
            // depends on the count being above zero.
            annotate_broker_like_followup_handles(done.resolved_mcp_call, done.result, handles);
            if (handles > 0)
              infra::log_args("INFO", "[path-handle] Registered {} tool output handle(s) for tool={} id={}", handles,
                              done.call.name, done.call.id);
          },
  });
}

}  // namespace ostrel::chat
