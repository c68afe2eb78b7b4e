/*
 * Builds the progress payload of a context pack from the turn context index, the session's mission
 * and the caller's resources and artifact handles. The index is read along three paths: a recovery
 * section for the previous request, breadcrumbs from a filtered copy, and key references from the
 * full index. The recovery section comes first, because under recovery emphasis the request it
 * picks is then kept out of the breadcrumbs. Recovery entries and breadcrumbs are admitted from
 * the newest backwards against a cap on their rendered JSON size, yet come out in index order.
 * Mission parts are added whether or not the index is used.
 */
#include "context_packs/progress_pack.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

#include "context_packs/context_injection_settings.hpp"
#include "context_packs/session_continuity_lines.hpp"
#include "context_packs/tool_input_compaction.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/request_summaries.hpp"
#include "infra/saturating.hpp"

namespace ostrel::context_packs {

namespace {

using infra::Json;
using infra::OrderedJson;
using RefSet = std::unordered_set<std::string>;

// Limit handed to push_unique_limited for both the key file list and the key reference list.
constexpr std::size_t key_list_limit = 12;
constexpr std::size_t key_file_chars = 220;
constexpr std::size_t path_ref_chars = 120;
constexpr std::size_t legacy_path_chars = 140;
constexpr std::size_t handle_value_chars = 48;
constexpr std::size_t status_value_chars = 24;
constexpr std::string_view trajectory_title = "Recent tool trajectory:";
constexpr std::string_view key_files_title = "Key local files:";

// The limits act in two stages: compact_tool_input_value receives them while shrinking the value,
// then recovery_entry cuts the dumped JSON to max_rendered_chars, so the shown input may end in
// the middle of a JSON value.
constexpr CompactionLimits recovery_input_limits{.max_string_chars = 160,
                                                 .max_inline_chars = 180,
                                                 .excerpt_chars = 80,
                                                 .max_array_items = 4,
                                                 .max_depth = 3,
                                                 .max_rendered_chars = 220};

std::string trimmed_text(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

// Records of this tool are passed over when choosing the previous request, its recovery entries
// and the key files. Their references are still collected, to filter the index-level ones.
bool is_read_back_record(const ToolContinuityRecord& record) {
  return infra::equals_ignore_ascii_case(infra::trim_whitespace(record.tool_name), "tool_result_read");
}

std::string tool_family_name(const ToolContinuityRecord& record) {
  const std::string_view name = infra::trim_whitespace(record.tool_name);
  return name.empty() ? std::string("tool") : std::string(name);
}

// Sets built here hold trimmed, non-empty text, so a lookup must trim its own side first or a
// padded reference would miss its match.
void insert_trimmed(RefSet& set, std::string_view text) {
  if (std::string value = trimmed_text(text); !value.empty()) set.insert(std::move(value));
}

RefSet visible_ref_set(const std::vector<std::string>& visible_refs) {
  RefSet set;
  for (const std::string& ref : visible_refs) insert_trimmed(set, ref);
  return set;
}

// Only the first recovery reference of the digest is shown, cut to 120 characters.
std::optional<std::string> first_digest_ref(const ToolContinuityRecord& record) {
  std::vector<std::string> refs = tools::tool_result_recovery_refs(record.result_digest);
  if (refs.empty()) return std::nullopt;
  return infra::truncate_chars(refs.front(), path_ref_chars);
}

void add_path_ref(std::vector<std::string>& parts, const ToolContinuityRecord& record) {
  if (auto ref = first_digest_ref(record)) parts.push_back("path_ref=" + *ref);
}

void add_result_string(std::vector<std::string>& parts, const ToolContinuityRecord& record, std::string_view key,
                       std::string_view label, std::size_t chars) {
  if (auto value = result_string(record, {key}))
    parts.push_back(fmt::format("{}={}", label, infra::truncate_chars(*value, chars)));
}

// Picks the handles worth showing for a tool, by document search first and then by lowercased tool
// name. Members that are absent add nothing, and a tool outside these branches gets no details at
// all.
std::vector<std::string> recovery_detail_parts(const ToolContinuityRecord& record) {
  std::vector<std::string> parts;
  const Json& digest = record.result_digest;
  if (is_document_search_continuity_record(record)) {
    if (auto ref = first_digest_ref(record)) {
      parts.push_back("path_ref=" + *ref);
    } else if (const Json* files = infra::json_member(digest, "result_files"); files && files->is_object()) {
      if (auto path = infra::nonempty_text_member(*files, "results_ndjson"))
        parts.push_back("legacy_path=" + infra::truncate_chars(*path, legacy_path_chars));
    }
    return parts;
  }
  const std::string family = infra::ascii_lowercase(tool_family_name(record));
  if (family == "exec") {
    add_result_string(parts, record, "process_id", "process_id", handle_value_chars);
    add_result_string(parts, record, "status", "process_status", status_value_chars);
    // An explicit false is printed too; only a missing or non-boolean member leaves the part out.
    if (auto open = infra::bool_member(digest, "stdin_open"))
      parts.push_back(std::string("stdin_open=") + (*open ? "true" : "false"));
  } else if (family == "files" || family == "fetch" || family == "web_fetch") {
    add_path_ref(parts, record);
  } else if (family == "images") {
    if (auto remaining = infra::whole_number_member(digest, "remaining_count"))
      parts.push_back(fmt::format("remaining_count={}", *remaining));
    add_result_string(parts, record, "continuation_state_id", "continuation_state_id", handle_value_chars);
  } else if (family.size() >= 4 && family.starts_with("mcp_") && family.find("__") != std::string::npos) {
    add_path_ref(parts, record);
  }
  return parts;
}

// One line per call: head, input, then details. For a record without a continuity line, step 3 of
// exec with a null input and process_id p1 gives "- step=3 exec input=- process_id=p1". The
// details follow the input and are added after its cut, so a long input cannot push them out.
std::string recovery_entry(const ToolContinuityRecord& record) {
  std::string head = render_session_continuity_line(record).value_or(
      fmt::format("step={} {}", record.step, tool_family_name(record)));
  const Json compacted = compact_tool_input_value(record.input, 0, recovery_input_limits);
  const std::string input = compacted.is_null()
                                ? std::string("-")
                                : infra::truncate_chars(infra::json_dump(compacted), recovery_input_limits.max_rendered_chars);
  std::string entry = "- " + head + " input=" + input;
  for (const std::string& part : recovery_detail_parts(record)) entry += " " + part;
  return entry;
}

// Walks from the newest record back to the first usable id that differs from the current one. With
// records of r1, r2 and r3 in that order and r3 current, the answer is r2. Blank ids are skipped,
// since they cannot name a request.
std::optional<std::string> previous_request_id(const TurnContextIndex& index, std::string_view request_id) {
  for (auto record = index.records.rbegin(); record != index.records.rend(); ++record) {
    if (is_read_back_record(*record)) continue;
    const std::string_view id = infra::trim_whitespace(record->request_id);
    if (!id.empty() && id != request_id) return std::string(id);
  }
  return std::nullopt;
}

RecentToolRecoverySection recovery_section(const TurnContextIndex& index, std::string_view request_id,
                                           const RefSet& visible, std::uint64_t cap) {
  const std::optional<std::string> previous = previous_request_id(index, request_id);
  if (!previous) return {};
  std::vector<const ToolContinuityRecord*> candidates;
  // Keeps calls of the previous request alone, and drops those whose recovery references match a
  // visible one. With no visible references the match is not asked for.
  for (const ToolContinuityRecord& record : index.records)
    if (!is_read_back_record(record) && record.request_id == *previous &&
        (visible.empty() || !continuity_record_matches_recovery_refs(record, visible)))
      candidates.push_back(&record);

  std::vector<std::string> accepted;
  // Each older entry is put in front of those already accepted and the whole section, request id
  // included, is measured again. The first one that does not fit ends the walk, so the result is
  // an unbroken run of the newest calls, without gaps. If even the newest is too large, the
  // section is empty and names no request.
  for (auto record = candidates.rbegin(); record != candidates.rend(); ++record) {
    std::string entry = recovery_entry(**record);
    std::vector<std::string> entries{entry};
    entries.insert(entries.end(), accepted.begin(), accepted.end());
    const RecentToolRecoverySection candidate{.request_id = *previous, .entries = std::move(entries)};
    if (infra::json_compact_chars(infra::write_json(candidate)) > cap) break;
    accepted.insert(accepted.begin(), std::move(entry));
  }
  if (accepted.empty()) return {};
  return {.request_id = *previous, .entries = std::move(accepted)};
}

// The index without the records of the excluded requests, and without the
// index-level key references that only those records brought.
TurnContextIndex working_copy(const TurnContextIndex& index, const RefSet& excluded) {
  if (excluded.empty()) return index;
  TurnContextIndex copy = index;
  RefSet removed_refs;
  // The predicate also gathers the references of the records it removes, as they are gone
  // afterwards.
  std::erase_if(copy.records, [&](const ToolContinuityRecord& record) {
    if (!excluded.contains(trimmed_text(record.request_id))) return false;
    for (const std::string& ref : record.key_refs) insert_trimmed(removed_refs, ref);
    return true;
  });
  if (removed_refs.empty()) return copy;
  // Must be gathered after the erase. If a removed record brought a and b and a remaining one has
  // b, only a leaves the index-level list. A reference that no record carries stays, as nothing
  // shows it came from an excluded request.
  RefSet remaining_refs;
  for (const ToolContinuityRecord& record : copy.records)
    for (const std::string& ref : record.key_refs) insert_trimmed(remaining_refs, ref);
  std::erase_if(copy.key_refs, [&](const std::string& ref) {
    const std::string text = trimmed_text(ref);
    return removed_refs.contains(text) && !remaining_refs.contains(text);
  });
  return copy;
}

// Trimming comes before the replacement, so a trailing newline does not turn into a trailing
// space. Inner newlines become spaces to keep an item on one line.
std::string key_file_item(std::string_view ref) {
  std::string text = trimmed_text(ref);
  std::ranges::replace(text, '\n', ' ');
  return infra::truncate_chars(text, key_file_chars);
}

std::vector<std::string> key_files_list(const TurnContextIndex& copy, bool recovery_emphasis) {
  const RefSet read_back = tool_result_read_key_refs(copy.records);
  std::vector<std::string> items;
  for (const ToolContinuityRecord& record : copy.records) {
    if (is_read_back_record(record)) continue;
    for (const std::string& ref : record.key_refs)
      if (!infra::is_all_whitespace(ref)) push_unique_limited(items, key_file_item(ref), key_list_limit);
  }
  // Under recovery emphasis the records' own references are enough; the index-level list is
  // consulted only when they gave nothing. Otherwise both are listed, records first.
  if (recovery_emphasis && !items.empty()) return items;
  for (const std::string& ref : copy.key_refs) {
    std::string text = trimmed_text(ref);
    if (!text.empty() && !read_back.contains(text)) push_unique_limited(items, std::move(text), key_list_limit);
  }
  return items;
}

std::vector<std::string> trajectory_list(const TurnContextIndex& copy) {
  std::vector<std::string> items;
  for (const ToolContinuityRecord& record : copy.records)
    if (auto line = render_session_continuity_line(record)) items.push_back(std::move(*line));
  return items;
}

// The title counts towards the size but is not returned: callers of fitted_breadcrumbs get the
// items alone.
struct BreadcrumbSection {
  std::string_view title;
  std::vector<std::string> items;
};

// Rendered only to be measured. Its mode, emphasis and titles use up part of the cap, so the
// returned items together are shorter than the cap.
OrderedJson breadcrumb_candidate(std::string_view emphasis, const std::vector<BreadcrumbSection>& sections) {
  OrderedJson list = OrderedJson::array();
  for (const BreadcrumbSection& section : sections)
    list.push_back(OrderedJson{{"title", section.title}, {"items", section.items}});
  return OrderedJson{{"mode", "progress_v1"}, {"emphasis", emphasis}, {"sections", std::move(list)}};
}

// Each list is filled from its newest item backwards while the whole
// rendering, earlier finished sections included, stays within the cap.
std::vector<std::string> fitted_breadcrumbs(std::string_view emphasis, std::vector<BreadcrumbSection> sections,
                                            std::uint64_t cap) {
  std::vector<BreadcrumbSection> finished;
  // Section order is priority: an earlier section takes what room it needs and a later one gets
  // the rest. A section that keeps no item is dropped, and its title then costs nothing.
  for (BreadcrumbSection& section : sections) {
    std::vector<std::string> kept;
    for (auto item = section.items.rbegin(); item != section.items.rend(); ++item) {
      BreadcrumbSection trial{.title = section.title, .items = {*item}};
      trial.items.insert(trial.items.end(), kept.begin(), kept.end());
      std::vector<BreadcrumbSection> measured = finished;
      measured.push_back(std::move(trial));
      // An item that does not fit is skipped and the walk goes on to older ones, unlike in
      // recovery_section. With items a, b, c where only b is too long, the result is a, c.
      if (infra::json_compact_chars(breadcrumb_candidate(emphasis, measured)) <= cap) kept.insert(kept.begin(), *item);
    }
    if (!kept.empty()) finished.push_back({.title = section.title, .items = std::move(kept)});
  }
  std::vector<std::string> crumbs;
  for (BreadcrumbSection& section : finished)
    crumbs.insert(crumbs.end(), std::make_move_iterator(section.items.begin()),
                  std::make_move_iterator(section.items.end()));
  return crumbs;
}

std::vector<std::string> key_refs_list(const TurnContextIndex& index, const RefSet& visible) {
  const RefSet read_back = tool_result_read_key_refs(index.records);
  // References that ordinary calls offer for recovery. They override the read-back filter below:
  // one found in both sets is still listed, one known only from read-back records is not.
  RefSet recovery;
  for (const ToolContinuityRecord& record : index.records)
    if (!is_read_back_record(record))
      for (const std::string& ref : continuity_record_recovery_refs(record)) insert_trimmed(recovery, ref);

  std::vector<std::string> refs;
  auto consider = [&](std::string_view candidate) {
    std::string text = trimmed_text(candidate);
    if (text.empty() || visible.contains(text)) return;
    if (read_back.contains(text) && !recovery.contains(text)) return;
    push_unique_limited(refs, std::move(text), key_list_limit);
  };
  // Index-level references are offered first, then those of the records, through the same filter.
  for (const std::string& ref : index.key_refs) consider(ref);
  for (const ToolContinuityRecord& record : index.records)
    if (!is_read_back_record(record))
      for (const std::string& ref : continuity_record_recovery_refs(record)) consider(ref);
  return refs;
}

// The stored progress and mission keep their members as read; members of
// another type contribute nothing.
const OrderedJson* stored_member(const OrderedJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stored_string(const OrderedJson& object, const char* key) {
  const OrderedJson* member = stored_member(object, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// Non-blank strings of a stored list, trimmed or as they stand.
std::vector<std::string> stored_items(const OrderedJson* list, bool trim) {
  std::vector<std::string> items;
  if (!list || !list->is_array()) return items;
  for (const OrderedJson& item : *list) {
    if (!item.is_string()) continue;
    const std::string& text = item.get_ref<const std::string&>();
    if (infra::is_all_whitespace(text)) continue;
    items.push_back(trim ? trimmed_text(text) : text);
  }
  return items;
}

// Turns an empty string into an absent value. Text of spaces alone passes through.
std::optional<std::string> unless_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

void add_mission_parts(ProgressPayload& payload, const runtime::SessionState& session,
                       const std::optional<llm::MissionView>& view) {
  const runtime::SessionMission* mission = session.mission ? &*session.mission : nullptr;
  const OrderedJson empty = OrderedJson::object();
  const OrderedJson& progress = mission ? mission->progress.fields : empty;
  // The mission block needs a view, while status and focus come from the stored mission and stay
  // absent without one. A stored status that is missing or not a string reads "not_started"; one
  // stored as an empty string gives no status.
  if (view) {
    payload.mission = ProgressMission{
        .objective = view->objective,
        .latest_intent = unless_empty(view->latest_intent),
        // A session without stored progress has not started.
        .status = mission ? unless_empty(stored_string(progress, "status").value_or("not_started")) : std::nullopt,
        .current_focus = mission ? unless_empty(stored_string(progress, "current_focus")) : std::nullopt,
        .revision = view->revision};
  }
  if (!mission) return;
  // The next action goes ahead of the pending items, and both keep their text untrimmed.
  if (auto next = stored_string(progress, "next_action"); next && !infra::is_all_whitespace(*next))
    payload.next_actions.push_back(std::move(*next));
  for (std::string& item : stored_items(stored_member(progress, "pending_items"), false))
    payload.next_actions.push_back(std::move(item));
  payload.blockers = stored_items(stored_member(progress, "blockers"), false);
  ProgressSettled settled{.confirmed_decisions = stored_items(stored_member(progress, "completed_items"), true),
                          .durable_constraints = stored_items(&mission->constraints, true)};
  // Left unset when both lists are empty, because the emptiness test in build_progress_payload
  // looks only at whether it is present.
  if (!settled.confirmed_decisions.empty() || !settled.durable_constraints.empty()) payload.settled = std::move(settled);
}

}  // namespace

ProgressPackCaps progress_pack_caps(std::uint64_t window, std::uint64_t recovery_setting,
                                    std::uint64_t breadcrumb_setting) {
  // A window of 200000 gives 4 * 2000 = 8000 for recovery and 4 * 2400 = 9600 for breadcrumbs. The
  // saturating product keeps a huge window from wrapping round to a small cap; it ends at the
  // upper clamp instead.
  const std::uint64_t recovery = 4 * std::clamp<std::uint64_t>(window / 100, 700, 6000);
  const std::uint64_t breadcrumbs = 4 * std::clamp<std::uint64_t>(infra::saturating_mul(window, 12) / 1000, 700, 7000);
  // A setting can raise a cap but not lower it below the window's share, and the fixed ceilings
  // hold for settings too: a recovery setting of 50000 still gives 24000.
  return {.recovery = std::min<std::uint64_t>(24000, std::max(recovery, recovery_setting)),
          .breadcrumbs = std::min<std::uint64_t>(28000, std::max(breadcrumbs, breadcrumb_setting))};
}

std::unordered_set<std::string> tool_result_read_key_refs(const std::vector<ToolContinuityRecord>& records) {
  RefSet refs;
  for (const ToolContinuityRecord& record : records) {
    if (!is_read_back_record(record)) continue;
    for (const std::string& ref : record.key_refs) insert_trimmed(refs, ref);
    for (const std::string& ref : continuity_record_recovery_refs(record)) insert_trimmed(refs, ref);
  }
  return refs;
}

std::optional<ProgressPayload> build_progress_payload(const ProgressPayloadInput& in) {
  ProgressPayload payload;
  payload.emphasis = in.recovery_emphasis ? "tool_recovery" : "task_continuity";
  payload.recovery_artifacts = in.artifact_handles;

  // A null index skips recovery, breadcrumbs and key references together. Both flags must be set
  // for the index to be used.
  const TurnContextIndex* index = in.include_index && in.continuity_room ? in.turn_context_index : nullptr;
  if (index) {
    // Caps given by the caller replace the computed ones entirely, settings included.
    const ProgressPackCaps caps = in.caps ? *in.caps
                                          : progress_pack_caps(in.window, turn_tool_recovery_max_chars(),
                                                               turn_task_breadcrumbs_max_chars());
    const RefSet visible = visible_ref_set(in.visible_refs);
    payload.recent_tool_recovery = recovery_section(*index, in.request_id, visible, caps.recovery);

    // The current request's own calls stay out of the breadcrumbs. Under recovery emphasis so does
    // the recovered request, whose calls would otherwise be told twice.
    RefSet excluded;
    if (std::string own = trimmed_text(in.request_id); !own.empty()) excluded.insert(std::move(own));
    if (in.recovery_emphasis && payload.recent_tool_recovery.request_id)
      excluded.insert(*payload.recent_tool_recovery.request_id);
    const TurnContextIndex copy = working_copy(*index, excluded);
    if (!copy.records.empty() || !copy.key_refs.empty()) {
      BreadcrumbSection key_files{.title = key_files_title, .items = key_files_list(copy, in.recovery_emphasis)};
      BreadcrumbSection trajectory{.title = trajectory_title, .items = trajectory_list(copy)};
      std::vector<BreadcrumbSection> sections;
      // The first section has first claim on the cap, so recovery favours the trajectory and
      // ordinary work favours the key files.
      if (in.recovery_emphasis) {
        sections.push_back(std::move(trajectory));
        sections.push_back(std::move(key_files));
      } else {
        sections.push_back(std::move(key_files));
        sections.push_back(std::move(trajectory));
      }
      payload.task_breadcrumbs = fitted_breadcrumbs(payload.emphasis, std::move(sections), caps.breadcrumbs);
    }
    // Uses the full index, so references of the requests excluded above can still appear here.
    payload.key_refs = key_refs_list(*index, visible);
  }

  add_mission_parts(payload, in.session, in.mission_view);
  payload.resources = in.skill_resources;

  // Next actions and blockers are not part of this test: they travel with a payload that has other
  // content but do not create one.
  const bool empty = payload.recent_tool_recovery.entries.empty() && payload.task_breadcrumbs.empty() &&
                     payload.key_refs.empty() && !payload.mission && payload.resources.empty() &&
                     payload.recovery_artifacts.empty() && !payload.settled;
  if (empty) return std::nullopt;
  return payload;
}

}  // namespace ostrel::context_packs
