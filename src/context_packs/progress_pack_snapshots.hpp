#pragma once
// The skill resource states and recoverable artifacts of a session as the
// registry snapshot collects them and the progress pack copies them. Written
// only as JSON values (members by name); absent optionals are left out.
#include <cstdint>
#include <optional>
#include <string>

#include "infra/records/record.hpp"

namespace ostrel::context_packs {

struct SkillResourceStateSnapshot {
  std::string skill_name;
  std::string resource_id;
  std::string status;  // "read" or "materialized"
  std::optional<std::string> content_sha256;
  std::uint64_t updated_at = 0;

  bool operator==(const SkillResourceStateSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillResourceStateSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("skill_name", r.skill_name);
    f.required("resource_id", r.resource_id);
    f.required("status", r.status);
    f.optional("content_sha256", r.content_sha256);
    f.required("updated_at", r.updated_at);
  }
};

// Stored search data behind a tool-output handle, with how to use it.
struct StructuredDataSourceSnapshot {
  std::string kind;  // "search_results_ndjson" or "search_trace_json"
  std::string preferred_use;
  std::string scope_note;

  bool operator==(const StructuredDataSourceSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "StructuredDataSourceSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.required("preferred_use", r.preferred_use);
    f.required("scope_note", r.scope_note);
  }
};

struct ArtifactHandleSnapshot {
  std::string handle;  // the handle token, or an image's reference
  std::string kind;    // "upload", "persistent_file", "tool_output", "image" or "generated_image"
  std::optional<std::string> path;  // absent when paths are withheld
  std::string recoverability;       // "durable_path" or "hot_handle"
  std::optional<StructuredDataSourceSnapshot> structured_data_source;
  std::optional<infra::OrderedJson> provenance;

  bool operator==(const ArtifactHandleSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "ArtifactHandleSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("handle", r.handle);
    f.required("kind", r.kind);
    f.optional("path", r.path);
    f.required("recoverability", r.recoverability);
    f.optional("structured_data_source", r.structured_data_source);
    f.optional("provenance", r.provenance);
  }
};

}  // namespace ostrel::context_packs
