#pragma once
// What the handle of an attachment records about its file: the MIME type the
// interface gave, its content kind and type label, and for PDF and Office
// documents the text file their extracted text will be read from (which need
// not exist yet). The file itself is never opened.
#include "app/chat_request.hpp"
#include "runtime/path_handle_records.hpp"

namespace ostrel::chat {

// Empty metadata when the attachment has no path.
runtime::PathHandleMetadata build_attachment_path_handle_metadata(const app::ChatAttachmentInput& attachment);

}  // namespace ostrel::chat
