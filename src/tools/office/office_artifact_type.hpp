#pragma once
// The kind of Office file a task produces, with its fixed properties: the
// extension every result names it by, its workspace folder, the office
// skill the model loads for it, the default builder file and the lists the
// plan and the runtime check show.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::tools {

enum class OfficeArtifactType { document, presentation, spreadsheet };

// The type an `artifact_type` text names once trimmed and ASCII lower-cased
// ("doc", "pptx", "excel", ...); none for any other text.
std::optional<OfficeArtifactType> parse_office_artifact_type(std::string_view text);

std::string_view office_artifact_extension(OfficeArtifactType type);       // "docx", "pptx", "xlsx"
std::string_view office_artifact_workspace_folder(OfficeArtifactType type);  // "documents", ...
std::string_view office_artifact_skill(OfficeArtifactType type);           // "Documents", ...
std::string_view office_artifact_builder_file(OfficeArtifactType type);    // "build_docx.py", ...

std::vector<std::string> office_python_dependencies(OfficeArtifactType type);
std::vector<std::string> office_python_imports(OfficeArtifactType type);
std::vector<std::string> office_qa_capabilities(OfficeArtifactType type);
std::vector<std::string> office_qa_gates(OfficeArtifactType type);
std::vector<std::string> office_node_dependencies(OfficeArtifactType type);
std::vector<std::string> office_native_tools(OfficeArtifactType type);

}  // namespace ostrel::tools
