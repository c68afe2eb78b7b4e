#pragma once
// The argument record of every files-tool action except the four
// transactional ones. Keys that are not fields are ignored; null means absent
// for the optional fields; unsigned fields refuse negatives, fractions and
// exponents (5.0 included).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::tools {

// What a read returns when the call names no window, and the most it returns.
inline constexpr std::uint64_t kFilesLineWindow = 320;
inline constexpr std::uint64_t kFilesMaxLineWindow = 2000;
inline constexpr std::uint64_t kFilesRowWindow = 500;  // spreadsheet rows, default and most
inline constexpr std::uint64_t kFilesGrepContext = 10;
inline constexpr std::uint64_t kFilesGrepMaxMatches = 500;
inline constexpr std::uint64_t kFilesFindMaxDepth = 10;

struct FsArgs {
  std::string action;
  std::string path_ref;
  std::optional<std::string> dest_ref;
  std::optional<std::string> content;
  std::optional<std::string> source_ref;
  std::optional<std::string> artifact_ref;
  std::optional<std::string> source;
  std::optional<std::string> json_pointer;
  std::optional<std::string> pattern;
  std::optional<std::uint64_t> lines;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> end_offset;
  std::optional<bool> recursive;
  std::optional<std::uint64_t> max_depth;
  std::optional<std::uint64_t> context_before;
  std::optional<std::uint64_t> context_after;
  std::optional<std::uint64_t> max_matches;

  static constexpr infra::RecordForm form{.name = "FsArgs"};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.required("path_ref", r.path_ref);
    f.optional("dest_ref", r.dest_ref);
    f.optional("content", r.content);
    f.optional("source_ref", r.source_ref);
    f.optional("artifact_ref", r.artifact_ref);
    f.optional("source", r.source);
    f.optional("json_pointer", r.json_pointer);
    f.optional("pattern", r.pattern);
    f.optional("lines", r.lines);
    f.optional("offset", r.offset);
    f.optional("end_offset", r.end_offset);
    f.optional("recursive", r.recursive);
    f.optional("max_depth", r.max_depth);
    f.optional("context_before", r.context_before);
    f.optional("context_after", r.context_after);
    f.optional("max_matches", r.max_matches);
  }
};

// The record, or the JSON reader's own message ("missing field `action`",
// "invalid type: string \"yes\", expected a boolean", ...).
std::expected<FsArgs, std::string> read_fs_args(const infra::Json& input);

}  // namespace ostrel::tools
