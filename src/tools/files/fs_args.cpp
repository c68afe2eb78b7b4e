/*
 * Reads a call's JSON arguments into `FsArgs` through its described fields.
 */
#include "tools/files/fs_args.hpp"

namespace ostrel::tools {

std::expected<FsArgs, std::string> read_fs_args(const infra::Json& input) {
  return infra::read_json<FsArgs>(infra::OrderedJson(input));
}

}  // namespace ostrel::tools
