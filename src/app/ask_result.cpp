#include "app/ask_result.hpp"

#include <array>

namespace ostrel::app {

using infra::IpcJson;
using infra::RecordReader;
using infra::read_tag;

namespace {

template <class Variant>
std::expected<AskResult, std::string> read_valued(const IpcJson& fields, std::string_view record_name) {
  RecordReader reader(fields, record_name);
  Variant out;
  reader.required("value", out.value);
  auto read = reader.finish(std::move(out));
  if (!read) return std::unexpected(std::move(read.error()));
  return AskResult{std::move(*read)};
}

}  // namespace

std::expected<AskResult, std::string> AskResult::from_payload(const IpcJson& value) {
  static constexpr std::array<std::string_view, 4> tags{"selected", "selected_many", "free_text", "cancelled"};
  auto tagged = read_tag(value, "AskResult", tags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->variant) {
    case 0: return read_valued<AskSelected>(tagged->fields, "AskResult::Selected");
    case 1: return read_valued<AskSelectedMany>(tagged->fields, "AskResult::SelectedMany");
    case 2: return read_valued<AskFreeText>(tagged->fields, "AskResult::FreeText");
    default: {
      // Nothing to read; in positional form only the tag may be sent.
      RecordReader reader(tagged->fields, "AskResult::Cancelled");
      auto read = reader.finish(AskCancelled{});
      if (!read) return std::unexpected(std::move(read.error()));
      return AskResult{*read};
    }
  }
}

}  // namespace ostrel::app
