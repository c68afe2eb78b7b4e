/*
 * Packs one office failure into a JSON text, so that it can travel as the plain string error of a
 * std::expected.
 */
#include "tools/office/office_error.hpp"

#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

std::string office_error(std::string_view error_code, std::string_view action, OfficeArtifactType type,
                         const std::optional<std::string>& workspace_ref,
                         const std::optional<std::filesystem::path>& checked_path, std::string_view message,
                         std::string_view repair_hint) {
  // Each optional is wrapped as Json on both sides of its conditional, because the operator needs
  // one common type for a text and a null.
  infra::Json error = {
      {"error_code", error_code},
      {"message", message},
      {"repair_hint", repair_hint},
      {"action", action},
      {"artifact_type", office_artifact_extension(type)},
      {"workspace_ref", workspace_ref ? infra::Json(*workspace_ref) : infra::Json(nullptr)},
      {"checked_path", checked_path ? infra::Json(infra::path_text(*checked_path)) : infra::Json(nullptr)},
  };
  return infra::json_dump(error);
}

}  // namespace ostrel::tools
