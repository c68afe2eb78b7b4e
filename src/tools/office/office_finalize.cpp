/*
 * Decides whether the final file can be handed over, through a chain of checks that returns the
 * first failure. The refs are checked as text first, then turned into paths, then the file and its
 * package are examined, and the QA manifest comes last. Each step relies on the ones before it, so
 * the order matters. The manifest that passed is placed in the answer beside the file's ref and
 * size.
 */
#include "tools/office/office_finalize.hpp"

#include <system_error>

#include "infra/text/utf8.hpp"
#include "tools/office/office_checks.hpp"
#include "tools/office/office_refs.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {

std::expected<infra::Json, std::string> finalize_office_artifact(const fs::path& session_dir,
                                                                 const OfficeToolArgs& args, OfficeArtifactType type) {
  // Used by the ref checks below; a missing ref keeps the code that required_ref sets itself.
  constexpr std::string_view code = "OFFICE_FINAL_INVALID";
  const std::string action(infra::trim_whitespace(args.action));
  auto workspace_ref = required_ref(args.workspace_ref, "workspace_ref", action, type);
  if (!workspace_ref) return std::unexpected(workspace_ref.error());
  auto final_ref = required_ref(args.final_ref, "final_ref", action, type);
  if (!final_ref) return std::unexpected(final_ref.error());
  // Built only once workspace_ref is known to be present, so the later errors can name it in its
  // trimmed form.
  const OfficeErrorContext context{.action = action, .type = type, .workspace_ref = *workspace_ref};

  if (auto under = ensure_ref_contains_segment(*final_ref, "final", code, action, type, context.workspace_ref); !under)
    return std::unexpected(under.error());
  auto workspace = resolve_session_ref(session_dir, *workspace_ref, code, action, type, context.workspace_ref,
                                       "Use the workspace_ref returned by office plan_workspace.");
  if (!workspace) return std::unexpected(workspace.error());
  auto final_path = resolve_session_ref(session_dir, *final_ref, code, action, type, context.workspace_ref,
                                        "Use a final_ref under the planned final/ directory.");
  if (!final_path) return std::unexpected(final_path.error());
  // The earlier segment check accepts "final" anywhere in the ref. With the workspace
  // @session/outputs/a/t, the ref @session/outputs/a/other/final/x passes there and is refused
  // here.
  if (auto inside = ensure_workspace_subpath(*final_path, *workspace, "final", code, action, type,
                                             context.workspace_ref);
      !inside)
    return std::unexpected(inside.error());
  if (auto file = ensure_final_file(*final_path, *final_ref, context); !file) return std::unexpected(file.error());
  if (auto native = ensure_native_office_file(*final_path, context); !native) return std::unexpected(native.error());
  auto manifest = read_inspect_manifest(*workspace / "qa" / "inspect-manifest.json", *final_path, context);
  if (!manifest) return std::unexpected(manifest.error());

  std::error_code ec;
  // The error_code overload does not throw. On failure it returns the largest uintmax_t value,
  // which is why the answer gives 0 when ec is set.
  const auto size = fs::file_size(*final_path, ec);
  return infra::Json{
      {"status", "final_ready"},
      {"artifact_type", office_artifact_extension(type)},
      {"skill", office_artifact_skill(type)},
      {"workspace_ref", *workspace_ref},
      {"final",
       {{"ref", *final_ref},
        {"size_bytes", ec ? 0 : size},
        {"deliverable_rule",
         "Return this final ref to the user; do not expose QA intermediates unless requested."}}},
      {"qa",
       {{"manifest_ref", ref_child(*workspace_ref, {"qa", "inspect-manifest.json"})},
        {"manifest", std::move(*manifest)}}},
  };
}

}  // namespace ostrel::tools
