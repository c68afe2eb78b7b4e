/*
 * Gives a test its own temporary session folder and fills it with stored results that can then be
 * read back. A caller starts from a ready-made manifest, changes fields where needed and passes it
 * to store, which writes the data files first and the manifest naming them last. The folder lives
 * as long as the object, so reads have to happen before it is destroyed.
 */
#pragma once
// Artifact folders written for the read-back tests through the store's own
// writers: a manifest, the wire result and, when given, the primary payload.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_manifest.hpp"

namespace ostrel::tools::test_support {

class StoredArtifacts {
 public:
  StoredArtifacts() { session.session_dir = test::make_temp_dir("ostrel-readback-"); }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~StoredArtifacts() {
    std::error_code ignored;
    std::filesystem::remove_all(session.session_dir, ignored);
  }

  // The primary payload fields stay at their defaults here; store sets the path and the flag when
  // it is given a payload.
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
    // The manifest came in by value, so the payload fields set below do not reach the caller's
    // copy.
    const auto folder = artifact_folder(session, manifest.artifact_ref);
    std::filesystem::create_directories(folder);
    write(folder, wire_result_file_name, artifact_json_text(wire));
    if (primary) {
      manifest.primary_payload_path = std::string(primary_payload_file_name);
      manifest.primary_payload_present = true;
      write(folder, primary_payload_file_name, artifact_json_text(*primary));
    }
    // A failed ASSERT leaves just this helper; the calling test runs on with the failure recorded.
    auto written = write_manifest(folder, manifest);
    ASSERT_TRUE(written) << written.error();
  }

  void store(const std::string& ref, const infra::Json& wire, const std::string& tool_name = "web_search") {
    store(manifest_for(ref, tool_name), wire);
  }

  static void write(const std::filesystem::path& folder, std::string_view name, const std::string& text) {
    auto written = write_artifact_file(folder, name, text);
    ASSERT_TRUE(written) << written.error();
  }

  runtime::SessionState session;
};

}  // namespace ostrel::tools::test_support
