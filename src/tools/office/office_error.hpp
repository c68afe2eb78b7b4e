#pragma once
// The office tool's own failure form: the compact JSON text of an object
// with exactly `action`, `artifact_type`, `checked_path`, `error_code`,
// `message`, `repair_hint` and `workspace_ref` (keys in byte order, nulls
// written as null, paths as UTF-8 with invalid bytes replaced).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/office/office_artifact_type.hpp"

namespace ostrel::tools {

std::string office_error(std::string_view error_code, std::string_view action, OfficeArtifactType type,
                         const std::optional<std::string>& workspace_ref,
                         const std::optional<std::filesystem::path>& checked_path, std::string_view message,
                         std::string_view repair_hint);

// What every failure of one action carries besides its code, message, hint
// and checked path.
struct OfficeErrorContext {
  std::string action;  // trimmed
  OfficeArtifactType type;
  std::optional<std::string> workspace_ref;
};

inline std::string office_error(const OfficeErrorContext& context, std::string_view error_code,
                                const std::optional<std::filesystem::path>& checked_path, std::string_view message,
                                std::string_view repair_hint) {
  return office_error(error_code, context.action, context.type, context.workspace_ref, checked_path, message,
                      repair_hint);
}

}  // namespace ostrel::tools
