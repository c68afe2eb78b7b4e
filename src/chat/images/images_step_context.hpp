#pragma once
// What later steps of a request show about an `images` result: where its
// batch stands ("images action=analyze batch_index=1 processed_count=4
// remaining_count=2 has_more=true"), so the model continues the batch instead
// of starting over. A search's record (one with a query) shows nothing.
#include <optional>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::chat {

std::optional<std::string> image_continuation_hint(const infra::Json& record);

}  // namespace ostrel::chat
