#pragma once
// Named entry points to the JSON forms of the session records. Each record
// declares its fields beside its struct (infra/records/record.hpp); these are
// one call each to the record mechanism.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_records.hpp"
#include "runtime/session_runtime_state.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

using infra::OrderedJson;

inline OrderedJson image_asset_to_json(const SessionImageAsset& asset) { return infra::write_json(asset); }
inline OrderedJson skill_resource_state_to_json(const SkillResourceState& state) { return infra::write_json(state); }
inline OrderedJson internal_capability_trace_to_json(const InternalCapabilityTrace& trace) {
  return infra::write_json(trace);
}
inline OrderedJson context_checkpoint_to_json(const std::optional<std::string>& current_epoch_id) {
  return infra::write_json(ContextCheckpoint{current_epoch_id});
}

inline std::expected<PathHandleKind, std::string> read_path_handle_kind(const OrderedJson& value) {
  return infra::read_json<PathHandleKind>(value, infra::field_wording);
}
inline std::expected<FsPathIntent, std::string> read_fs_path_intent(const OrderedJson& value) {
  return infra::read_json<FsPathIntent>(value, infra::field_wording);
}
inline std::expected<PathHandleEntry, std::string> read_path_handle_entry(const OrderedJson& value) {
  return infra::read_json<PathHandleEntry>(value);
}
inline std::expected<PathHandleMetadata, std::string> read_path_handle_metadata(const OrderedJson& value) {
  return infra::read_json<PathHandleMetadata>(value);
}

// From JSON text: a key given twice in the policy or its lanes fails the read.
inline std::expected<ContextPolicy, std::string> read_context_policy_text(std::string_view text) {
  return infra::read_json_text<ContextPolicy>(text);
}

}  // namespace ostrel::runtime
