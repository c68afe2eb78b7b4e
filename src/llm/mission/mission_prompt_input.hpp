#pragma once
// The session's stored mission as the router and curator prompts show it.
// The session store keeps most mission fields as the JSON it read, so each is
// taken here with its type checked: a missing or mistyped value shows as its
// default (the default progress is "not_started" with empty lists).
#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::llm {

// {"constraints", "objective", "progress": {...}, "revision", "source"}; the
// progress holds "current_focus", "next_action", "progress_revision" and
// "status", and with `with_item_lists` also "blockers", "completed_items"
// and "pending_items".
infra::Json mission_prompt_json(const runtime::SessionMission& mission, bool with_item_lists);

}  // namespace ostrel::llm
