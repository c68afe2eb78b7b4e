#pragma once
// The first half of repairing a run that failed on a missing import: the
// import its error output names and the package that provides it. Only runs
// in the shared system runtime are repaired; a session environment of its own
// is never changed behind the user's back.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tools {

// A dotted import name: non-empty segments of ASCII letters, digits and "_"
// (a segment may start with a digit).
bool valid_python_import_name(std::string_view text);

// The first valid import name the error output reports missing, line by line;
// none for a runtime kind that is not repaired or when no line names one.
std::optional<std::string> find_missing_python_import(std::string_view runtime_env_kind, std::string_view stderr_full);

// The package the import alias registry gives for the whole name; none when
// the registry cannot be read (the reason does not matter here) or has none.
std::optional<std::string> missing_import_package(std::string_view import_name);

}  // namespace ostrel::tools
