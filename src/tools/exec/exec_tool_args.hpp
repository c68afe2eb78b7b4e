#pragma once
// The arguments of one exec tool call, read from the call's JSON input. Every
// field but `action` may be missing or null (both mean "not given"); keys the
// tool does not know are ignored. The lineage keys sit in the same object and
// are read by their own reader.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "tools/lineage_fields.hpp"

namespace ostrel::tools {

inline constexpr std::uint64_t exec_default_timeout_sec = 120;
inline constexpr std::uint64_t exec_max_timeout_sec = 1800;

struct ExecToolArgs {
  std::string action;
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> cwd_ref;
  std::optional<std::vector<std::string>> output_refs;
  std::optional<bool> background;
  std::optional<std::uint64_t> timeout_sec;
  std::optional<std::string> process_id;
  std::optional<std::string> stdin_text;
  std::optional<bool> append_newline;
  std::optional<bool> close_stdin;
  std::optional<std::map<std::string, std::string>> env;
  ToolLineageArgs lineage;

  static constexpr infra::RecordForm form{.name = "ExecToolArgs"};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.optional("command", r.command);
    f.optional("args", r.args);
    f.optional("cwd_ref", r.cwd_ref);
    f.optional("output_refs", r.output_refs);
    f.optional("background", r.background);
    f.optional("timeout_sec", r.timeout_sec);
    f.optional("process_id", r.process_id);
    f.optional("stdin_text", r.stdin_text);
    f.optional("append_newline", r.append_newline);
    f.optional("close_stdin", r.close_stdin);
    f.optional("env", r.env);
  }
};

// The arguments with their lineage, or the reader's message.
std::expected<ExecToolArgs, std::string> read_exec_tool_args(const infra::Json& input);

// A foreground run's time-out: 120 when not given, at least 1, at most 1800.
std::uint64_t clamp_exec_timeout_sec(std::optional<std::uint64_t> timeout_sec);

}  // namespace ostrel::tools
