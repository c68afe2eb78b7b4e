#pragma once
// Report files: `reports/report_<type>_<local time>.html` in the folder of
// the session whose request writes it, addressed as "@session/reports/<name>".
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "chat/chat_manager.hpp"

namespace ostrel::chat {

// "report_{type}_%Y%m%d_%H%M%S.html" in local time; the type unchanged.
std::string generate_filename(std::string_view report_type);

// Refuses a report type with a ".." part between its slashes, which the file
// name would carry out of the reports folder or into a made-up one: "report:
// path traversal detected". A slash alone names a subfolder, left to the write.
std::expected<void, std::string> check_report_type(std::string_view report_type);

// "@session/reports/{file_name}".
std::string report_path_handle(std::string_view file_name);

// Writes `page` as `file_name` below the reports folder of the request's
// session and answers its full path. The page is written beneath the
// canonical reports folder with no link followed out of it, through a
// temporary sibling renamed over the target, so a failed write leaves the
// old file or none. Errors: "Cannot resolve session_id for current request",
// "Session state not found: {id}" (no state is created), "report: path
// traversal detected" (a name whose ".." or a link in the folder leads out),
// or the file system's text.
std::expected<std::filesystem::path, std::string> write_report_file(ChatManager& manager, std::string_view request_id,
                                                                   std::string_view file_name, std::string_view page);

}  // namespace ostrel::chat
