#pragma once
// Names and writes of the files the chat export leaves in a session folder:
// the document kinds, safe base names, names that take no existing entry, and
// text files replaced whole.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::chat_export {

// "markdown" (for "md" or "markdown"), "html", "docx" or "pdf", after trimming
// and ASCII lower-casing; none for anything else, the empty text included.
std::optional<std::string> normalize_export_document_format(std::string_view format);

// A name fit for a file in any folder: letters and digits of any script and
// "-", "." and "_" kept, each white-space character one "_", everything else
// dropped; "_" trimmed, at most 80 characters, one document ending (".md",
// ".docx", ...) removed, never empty ("export_report").
std::string normalize_export_base_name(std::string_view proposed);

// The title's base name, or "chat_document_<local %Y%m%d_%H%M%S>" without a
// title.
std::string build_default_document_base_name(std::optional<std::string_view> title);

// "<folder>/<base>.<ext>", else "<base>_1.<ext>", "<base>_2.<ext>", ...: the
// first candidate naming no entry (of any kind) there. Creates nothing.
std::filesystem::path resolve_unique_export_path(const std::filesystem::path& folder, std::string_view base,
                                                 std::string_view extension);

// The path's components joined with "/" (invalid UTF-8 replaced), for links
// relative to the session folder.
std::string path_to_forward_slashes(const std::filesystem::path& path);

// Creates the parent folder, then replaces `target` whole (temporary sibling,
// synced, renamed): a failure leaves the old file and no temporary one.
std::expected<void, std::string> atomic_write_text(const std::filesystem::path& target, std::string_view text);

// Creates `folder` with its missing parents; the error is the system's text.
std::expected<void, std::string> create_export_folder(const std::filesystem::path& folder);

// "%Y%m%d_%H%M%S" of the current local time.
std::string export_local_timestamp();

}  // namespace ostrel::chat_export
