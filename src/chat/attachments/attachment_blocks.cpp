/*
 * Trims a message and appends a titled, numbered list of labels and handles. With no items, or
 * when the title already occurs anywhere in the text, only the trimmed text comes back; a blank
 * message becomes the list alone.
 */
#include "chat/attachments/attachment_blocks.hpp"

#include <fmt/format.h>

#include "infra/text/utf8.hpp"

namespace ostrel::chat {

std::string append_attachment_block(std::string_view content, std::string_view title,
                                    const std::vector<AttachmentBlockItem>& items) {
  const std::string_view trimmed = infra::trim_whitespace(content);
  if (items.empty() || content.find(title) != std::string_view::npos) return std::string(trimmed);
  std::string block = fmt::format("{}:", title);
  for (std::size_t i = 0; i < items.size(); ++i)
    block += fmt::format("\n{}. {} -> {}", i + 1, items[i].label, items[i].handle);
  if (trimmed.empty()) return block;
  return fmt::format("{}\n\n{}", trimmed, block);
}

}  // namespace ostrel::chat
