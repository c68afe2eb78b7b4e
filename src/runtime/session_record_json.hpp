#pragma once
// JSON forms of the session records: writers in declared key order, readers
// with each record's presence rules. Readers take an already parsed value;
// duplicate keys are refused by the document parser (`parse_json_record`)
// for the objects the records own.
#include <expected>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

using infra::OrderedJson;

// "path contains invalid UTF-8 characters" when the path cannot be written as text.
std::expected<std::string, std::string> path_to_utf8_text(const std::filesystem::path& path);

// Writers. Records holding paths fail when a path is not valid UTF-8.
OrderedJson path_handle_kind_to_json(PathHandleKind kind);
std::expected<OrderedJson, std::string> path_handle_entry_to_json(const PathHandleEntry& entry);
std::expected<OrderedJson, std::string> path_handle_metadata_to_json(const PathHandleMetadata& metadata);
std::expected<OrderedJson, std::string> persisted_path_handle_record_to_json(
    const PersistedPathHandleRecord& record);
OrderedJson folder_mount_to_json(const SessionFolderMount& mount);
OrderedJson skill_resource_state_to_json(const SkillResourceState& state);
OrderedJson script_provenance_record_to_json(const SessionScriptProvenanceRecord& record);
OrderedJson image_preview_source_to_json(const ImagePreviewSourceRecord& record);
OrderedJson image_asset_to_json(const SessionImageAsset& asset);
OrderedJson image_analysis_continuation_to_json(const ImageAnalysisContinuationState& state);
OrderedJson lane_budget_tokens_to_json(const LaneBudgetTokens& lanes);
OrderedJson context_policy_to_json(const ContextPolicy& policy);
OrderedJson session_mission_to_json(const SessionMission& mission);
OrderedJson history_summary_to_json(const HistorySummaryState& summary);
OrderedJson context_checkpoint_to_json(const std::optional<std::string>& current_epoch_id);
OrderedJson internal_capability_trace_to_json(const InternalCapabilityTrace& trace);

// Readers.
std::expected<PathHandleKind, std::string> read_path_handle_kind(const OrderedJson& value);
std::expected<FsPathIntent, std::string> read_fs_path_intent(const OrderedJson& value);
std::expected<PathHandleEntry, std::string> read_path_handle_entry(const OrderedJson& value);
std::expected<PathHandleMetadata, std::string> read_path_handle_metadata(const OrderedJson& value);
std::expected<PersistedPathHandleRecord, std::string> read_persisted_path_handle_record(
    const OrderedJson& value);
std::expected<SessionFolderMount, std::string> read_folder_mount(const OrderedJson& value);
std::expected<SkillResourceState, std::string> read_skill_resource_state(const OrderedJson& value);
std::expected<SessionScriptProvenanceRecord, std::string> read_script_provenance_record(
    const OrderedJson& value);
std::expected<ImagePreviewSourceRecord, std::string> read_image_preview_source(const OrderedJson& value);
std::expected<SessionImageAsset, std::string> read_image_asset(const OrderedJson& value);
std::expected<ImageAnalysisContinuationState, std::string> read_image_analysis_continuation(
    const OrderedJson& value);
std::expected<LaneBudgetTokens, std::string> read_lane_budget_tokens(const OrderedJson& value);
std::expected<ContextPolicy, std::string> read_context_policy(const OrderedJson& value);
// From JSON text: a key given twice in the policy or its lanes fails the read.
std::expected<ContextPolicy, std::string> read_context_policy_text(std::string_view text);
std::expected<SessionMission, std::string> read_session_mission(const OrderedJson& value);
std::expected<HistorySummaryState, std::string> read_history_summary(const OrderedJson& value);

}  // namespace ostrel::runtime
