#pragma once
// Raw stream dumps: with OSTREL_DUMP_RAW_SSE on (1, true, yes, on) and the
// debug log profile, a streamed attempt writes every received chunk, every
// split frame and the unparsed rest as JSON lines into the dump folder, and
// announces the file in "index.jsonl". The first failed write switches the
// dump off with one "api.error" warning; nothing reaches the stream loop.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/diagnostics/dump_folder.hpp"
#include "llm/diagnostics/payload_dump.hpp"

namespace ostrel::llm {

// Whether the setting text switches raw dumps on.
bool raw_sse_dump_switched_on(std::optional<std::string_view> setting);

class RawSseDump {
 public:
  // None unless switched on, debug, and a folder given; none also when the
  // folder or the file cannot be made (reported). `request.endpoint_group`
  // names the stream ("openai_chat_completions_raw_sse", ...).
  static std::unique_ptr<RawSseDump> maybe_create(const DumpRequest& request);

  ~RawSseDump();
  RawSseDump(const RawSseDump&) = delete;
  RawSseDump& operator=(const RawSseDump&) = delete;

  void record_chunk(std::string_view bytes);
  void record_frame(std::string_view event, std::string_view data);
  void record_trailing(std::string_view bytes);

  const std::string& file_name() const { return file_name_; }
  bool disabled() const { return disabled_; }

 private:
  RawSseDump(std::string provider, std::string request_id, std::string file_name, std::FILE* file);
  void write_entry(std::string_view kind, std::string_view data, const infra::Json& extra);
  void disable_with(std::string_view status, std::string_view error);

  std::string provider_;
  DumpRequestHold hold_;  // spares this stream's file from other requests' clean-ups
  std::string file_name_;
  std::FILE* file_;
  std::uint64_t seq_ = 0;
  bool disabled_ = false;
};

}  // namespace ostrel::llm
