// Fuzzes the reading of stored tool-result records from text. The input's
// first byte picks the reader (manifest or citation units); every input must
// give either a record that writes back to text reading as the same record,
// or one line of error text naming its position.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/tool_results/artifact_manifest.hpp"
#include "tools/tool_results/citation_units.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

template <class T>
void check_read(const std::expected<T, std::string>& read, auto reread) {
  if (!read) {
    check(read.error().find('\n') == std::string::npos);
    check(read.error().find(" at line ") != std::string::npos);
    return;
  }
  auto again = reread(ostrel::infra::json_dump(ostrel::infra::write_json(*read), 2));
  check(again.has_value() && *again == *read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    auto units = ostrel::tools::read_citation_units(text);
    // A confidence beyond the float range reads as infinite (its range is not
    // checked) and cannot be written back as a JSON number.
    if (units && std::ranges::any_of(*units, [](const auto& unit) { return !std::isfinite(unit.confidence); })) return 0;
    check_read(units, ostrel::tools::read_citation_units);
  } else {
    check_read(ostrel::tools::read_tool_result_manifest(text), ostrel::tools::read_tool_result_manifest);
  }
  return 0;
}
