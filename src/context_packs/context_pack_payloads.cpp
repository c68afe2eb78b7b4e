/*
 * Gathers what the caller already knows about a request into a progress payload, and turns such a
 * payload into JSON. The builder fills a few of the lists and leaves the others empty; the JSON
 * form still writes those as empty arrays, while an absent mission gets no key at all.
 */
#include "context_packs/context_pack_payloads.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

constexpr std::size_t recovery_refs_shown = 8;
constexpr std::size_t recovery_refs_shown_compact = 4;

}  // namespace

infra::Json progress_payload_json(const ProgressPayload& payload) {
  infra::Json json{{"mode", payload.mode},
                   {"emphasis", payload.emphasis},
                   {"next_actions", payload.next_actions},
                   {"blockers", payload.blockers},
                   {"recent_tool_recovery", payload.recent_tool_recovery},
                   {"task_breadcrumbs", payload.task_breadcrumbs},
                   {"key_refs", payload.key_refs},
                   {"resources", payload.resources},
                   {"recovery_artifacts", payload.recovery_artifacts},
                   {"settled", payload.settled}};
  if (payload.mission) json["mission"] = *payload.mission;
  return json;
}

std::optional<ProgressPayload> build_progress_payload(const ProgressPayloadInput& input) {
  if (!input.should_inject) return std::nullopt;
  ProgressPayload payload;
  // The emphasis flag decides twice: it picks this label and, further down, which of the two lists
  // receives the references. The other list stays empty.
  payload.emphasis = input.tool_recovery_emphasis ? "tool_recovery" : "task_continuity";
  if (input.mission && !input.mission->objective.empty()) payload.mission = input.mission->objective;
  const std::size_t shown = input.compact ? recovery_refs_shown_compact : recovery_refs_shown;
  // Taking the smaller count keeps the end iterator inside the list: three references in compact
  // mode copy three, not four. Longer lists keep their first entries in order.
  std::vector<std::string> refs(input.recovery_refs.begin(),
                                input.recovery_refs.begin() +
                                    static_cast<std::ptrdiff_t>(std::min(shown, input.recovery_refs.size())));
  (input.tool_recovery_emphasis ? payload.recent_tool_recovery : payload.key_refs) = std::move(refs);
  // Skills and folders share one list, so the prefix is what tells them apart.
  for (const std::string& skill : input.registry_skills) payload.resources.push_back("skill:" + skill);
  for (const std::string& folder : input.registry_folders) payload.resources.push_back("folder:" + folder);
  return payload;
}

}  // namespace ostrel::context_packs
