#pragma once
// The numbered list appended to a user's message that tells the model which
// handle stands for which attachment:
//   Attached file handles:
//   1. report.pdf [pdf document] -> @upload:report_pdf_1_0c1d2e3f
// A content that already holds the title keeps its text (trimmed), so a block
// is never added twice to a message carried over from an earlier turn.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::chat {

struct AttachmentBlockItem {
  std::string handle;
  std::string label;
};

std::string append_attachment_block(std::string_view content, std::string_view title,
                                    const std::vector<AttachmentBlockItem>& items);

}  // namespace ostrel::chat
