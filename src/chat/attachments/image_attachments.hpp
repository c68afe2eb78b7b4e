#pragma once
// Which chat attachments are images a vision model can take: links to images
// on HTTPS servers, and local files of a vision-capable type. The tests never
// fail (a doubtful case is not an image).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/chat_request.hpp"

namespace ostrel::chat {

// The parser's form of an https link to an image: the type is known from the
// attachment's image MIME type, the link's file extension (vision types only)
// or a type-naming query parameter ("format=png", "mime=image/webp", ...).
std::optional<std::string> remote_image_url_from_attachment(const app::ChatAttachmentInput& attachment);

// A local attachment whose image MIME type, or else file extension, is a
// vision type. Logs how it decided.
bool is_supported_image_attachment(const app::ChatAttachmentInput& attachment);

}  // namespace ostrel::chat
