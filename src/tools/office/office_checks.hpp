#pragma once
// The checks a builder script and a final Office file pass before the tool
// runs or accepts them, and the reading of the QA manifest the inspect script
// leaves. Each check returns nothing or the office error of its first
// failure; none changes anything on disk.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/office/office_error.hpp"

namespace ostrel::tools {

// The builder exists and is a regular file (a link is refused, not followed).
std::expected<void, std::string> ensure_regular_file(const std::filesystem::path& builder_path,
                                                     const OfficeErrorContext& context);

// The type's extension (ASCII case ignored), an existing regular non-empty
// file (not a link), and "/final/" in the ref text, in this order.
std::expected<void, std::string> ensure_final_file(const std::filesystem::path& final_path, std::string_view final_ref,
                                                   const OfficeErrorContext& context);

// A ZIP package whose every entry opens, with the type's required parts, at
// least one slide for a deck, and for a workbook at least one worksheet and
// no formula error value in any worksheet's XML (read in pieces).
std::expected<void, std::string> ensure_native_office_file(const std::filesystem::path& final_path,
                                                           const OfficeErrorContext& context);

// The whole manifest once it reports success, a valid native package, no
// formula errors, and (when it names one) this final file.
std::expected<infra::Json, std::string> read_inspect_manifest(const std::filesystem::path& manifest_path,
                                                              const std::filesystem::path& final_path,
                                                              const OfficeErrorContext& context);

// "status=... error=... zip_valid=... valid_native_office=...
// formula_error_count=..." of a readable JSON manifest; none otherwise.
std::optional<std::string> inspect_manifest_error_summary(const std::filesystem::path& manifest_path);

}  // namespace ostrel::tools
