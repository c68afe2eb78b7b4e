#pragma once
// The names attachments get as path handles and image references. A name
// depends only on the attachment's name, its position in its message and its
// path, so the same attachment is named the same on every turn.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/chat_request.hpp"

namespace ostrel::chat {

// ASCII letters (lower-cased) and digits kept, runs of anything else become
// one "_", "_" trimmed from both ends; "file" when nothing is left.
std::string slugify_upload_handle_component(std::string_view text);

// Eight lower-case hex digits of the 32-bit FNV-1a of the trimmed path with
// backslashes written as "/".
std::string upload_handle_path_hash(std::string_view path);

// "@upload:" / "@image:" + slug of the name + "_" + (index + 1) + "_" + path hash.
std::string upload_handle_for_attachment(const app::ChatAttachmentInput& attachment, std::size_t index);
std::string image_ref_for_attachment(const app::ChatAttachmentInput& attachment, std::size_t index);

// The canonical path when the file system can resolve it, else the path as
// given; as text with "/" for every backslash. Equal keys name one file.
std::string local_path_dedupe_key(const std::filesystem::path& path);

// A name or path ending in ".skill" or ".zip" (any case).
bool attachment_looks_like_skill_package(const app::ChatAttachmentInput& attachment);

}  // namespace ostrel::chat
