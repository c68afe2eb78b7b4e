/*
 * Words type mismatches between a JSON value and what the reader expected, showing scalars with
 * their value: the number 5 is described as an integer with its digits in backquotes.
 */
#include "infra/ipc/payload_reader.hpp"

namespace ostrel::infra {

std::string json_type_description(const IpcJson& value) {
  switch (value.type()) {
    case IpcJson::value_t::null: return "null";
    case IpcJson::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case IpcJson::value_t::number_integer:
    case IpcJson::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case IpcJson::value_t::number_float: return "floating point `" + value.dump() + "`";
    case IpcJson::value_t::string: return "string " + infra::json_dump(value);
    // Arrays and objects are named by kind alone, which keeps the message short however large they
    // are.
    case IpcJson::value_t::array: return "sequence";
    case IpcJson::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_message(const IpcJson& value, std::string_view expected) {
  return "invalid type: " + json_type_description(value) + ", expected " + std::string(expected);
}

}  // namespace ostrel::infra
