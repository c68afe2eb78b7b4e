#pragma once
// Artifact folders written for the read-back tests: a manifest (through its
// record writer), the wire result and, when given, the primary payload.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "infra/files/atomic_file.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"
#include "tools/tool_results/artifact_manifest.hpp"

namespace ostrel::tools::test_support {

class StoredArtifacts {
 public:
  StoredArtifacts() { session.session_dir = test::make_temp_dir("ostrel-readback-"); }
  ~StoredArtifacts() {
    std::error_code ignored;
    std::filesystem::remove_all(session.session_dir, ignored);
  }

  static ToolResultArtifactManifest manifest_for(const std::string& ref, const std::string& tool_name) {
    ToolResultArtifactManifest m;
    m.schema_version = 6;
    m.artifact_ref = ref;
    m.request_id = "r1";
    m.tool_call_id = "c1";
    m.tool_name = tool_name;
    m.tool_provider = "builtin";
    m.status = "completed";
    m.created_at = "2026-01-02T03:04:05+00:00";
    m.wire_result_path = "wire_result.json";
    m.citation_units_path = "citation_units.json";
    m.metric_units_path = "metric_units.json";
    m.json_pointer_supported = true;
    m.preferred_read_quality = ToolResultSourceQuality::exact_structured;
    return m;
  }

  // Stores `wire` (and `primary`, marking it present) under the manifest's reference.
  void store(ToolResultArtifactManifest manifest, const infra::Json& wire,
             const std::optional<infra::Json>& primary = std::nullopt) {
    const auto folder = session.session_dir / "tool_results" / manifest.artifact_ref;
    std::filesystem::create_directories(folder);
    write(folder / "wire_result.json", infra::json_dump(wire, 2));
    if (primary) {
      manifest.primary_payload_path = "primary_payload.json";
      manifest.primary_payload_present = true;
      write(folder / "primary_payload.json", infra::json_dump(*primary, 2));
    }
    write(folder / "manifest.json", infra::json_dump(infra::write_record(manifest), 2));
  }

  void store(const std::string& ref, const infra::Json& wire, const std::string& tool_name = "web_search") {
    store(manifest_for(ref, tool_name), wire);
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    auto written = infra::write_file_atomic(path, text);
    ASSERT_TRUE(written) << written.error();
  }

  runtime::SessionState session;
};

}  // namespace ostrel::tools::test_support
