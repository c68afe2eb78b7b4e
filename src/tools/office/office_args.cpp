/*
 * Turns the tool call's JSON into the argument record through its declared form.
 */
#include "tools/office/office_args.hpp"

namespace ostrel::tools {

std::expected<OfficeToolArgs, std::string> read_office_tool_args(const infra::Json& input) {
  return infra::read_json<OfficeToolArgs>(infra::OrderedJson(input));
}

}  // namespace ostrel::tools
