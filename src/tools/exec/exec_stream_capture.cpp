/*
 * Takes a stream in chunks and decides as it grows where the bytes go: first a memory buffer, then
 * the head of a file, then a bounded store of the latest bytes. Sizes are counted on arrival,
 * apart from what is kept. A failure while appending is remembered, not returned, and comes out of
 * finish, which is to be called once after the last append. The foreground helpers finish stdout
 * and stderr in that order and merge them into one result.
 */
#include "tools/exec/exec_stream_capture.hpp"

#include <algorithm>
#include <cstdint>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/exec_stdio_limit.hpp"

namespace ostrel::tools {
namespace {

// The most held in memory for the inline text, whatever limit is configured.
constexpr std::size_t inline_hold_max_bytes = 4u << 20;
// Room in the file for the line that says how much was left out.
constexpr std::uint64_t left_out_line_room = 256;
// 67108864 - 1048576 - 256 = 66060032 bytes, so head, notice line and tail together stay within
// the cap while the line fits its 256 bytes.
constexpr std::uint64_t file_head_max_bytes =
    exec_stream_file_max_bytes - exec_stream_file_tail_bytes - left_out_line_room;

// Every character of valid UTF-8 has exactly one byte that is no continuation byte.
std::uint64_t valid_utf8_chars(std::string_view text) {
  std::uint64_t count = 0;
  // Continuation bytes have the top bits 10: C3 A9 (é) adds 1 for C3 and 0 for A9.
  for (char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// Each character is at most four bytes, so more bytes than this hold more
// than `inline_limit` characters once decoded, whatever they are.
std::size_t held_bytes_for(std::uint64_t inline_limit) {
  // Testing first also keeps the multiplication from overflowing on a huge limit. A limit of 8000
  // gives 4 * 8001 = 32004 bytes; 1048575 gives exactly the 4 MiB maximum.
  if (inline_limit >= inline_hold_max_bytes / 4) return inline_hold_max_bytes;
  return static_cast<std::size_t>(4 * (inline_limit + 1));
}

}  // namespace

void LossyCharCounter::add(std::string_view bytes) {
  // Declared outside the block because `bytes` may view it for the rest of the call.
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(bytes);
    bytes = joined;
  }
  carry_.clear();
  while (!bytes.empty()) {
    const auto fault = infra::first_utf8_fault(bytes);
    if (!fault) {
      count_ += valid_utf8_chars(bytes);
      return;
    }
    count_ += valid_utf8_chars(bytes.substr(0, fault->valid_up_to));
    // Nothing is counted yet for the unfinished part. With E2 82 in one chunk and AC in the next,
    // the first call carries two bytes and the second counts one character.
    if (!fault->invalid_length) {
      // The chunk ends inside a character the next one may finish.
      carry_.assign(bytes.substr(fault->valid_up_to));
      return;
    }
    ++count_;
    bytes.remove_prefix(fault->valid_up_to + *fault->invalid_length);
  }
}

std::uint64_t LossyCharCounter::finish() {
  // Clearing the carry afterwards keeps a repeated call from counting the unfinished character
  // twice.
  if (!carry_.empty()) ++count_;
  carry_.clear();
  return count_;
}

ExecStreamCapture::ExecStreamCapture(std::filesystem::path session_dir, std::string request_id,
                                     std::string tool_call_id, std::string stream, std::uint64_t inline_limit)
    : session_dir_(std::move(session_dir)),
      request_id_(std::move(request_id)),
      tool_call_id_(std::move(tool_call_id)),
      stream_(std::move(stream)),
      inline_limit_(inline_limit),
      held_max_(held_bytes_for(inline_limit)),
      past_file_head_(0, exec_stream_file_tail_bytes) {}

void ExecStreamCapture::append(std::string_view chunk) {
  // Counted before anything is stored, so the totals include bytes that neither memory nor file
  // will keep.
  total_bytes_ += chunk.size();
  chars_.add(chunk);
  if (!spilled_) {
    held_.append(chunk);
    // The chunk is already in the buffer at this point, so spilling writes it too, and the return
    // below keeps it from being written twice.
    if (held_.size() > held_max_) spill();
    return;
  }
  // After a failure further chunks are only counted, which preserves the first error.
  if (failure_.empty()) write_to_file(chunk);
}

void ExecStreamCapture::spill() {
  // Set before anything can fail, so a failed attempt is not repeated with the next chunk.
  spilled_ = true;
  auto created = create_empty_exec_stream_artifact(session_dir_, request_id_, tool_call_id_, stream_);
  auto opened = created ? open_exec_stream_artifact_append(*created)
                        : std::expected<std::optional<infra::UniqueFd>, std::string>(std::unexpected(created.error()));
  if (opened) {
    // Must precede the write, whose failure message reads the artifact. The double dereference on
    // the next line holds because opening was given an artifact, so success includes a descriptor.
    artifact_ = std::move(*created);
    file_ = std::move(**opened);
    write_to_file(held_);
  } else {
    failure_ = opened.error();
  }
  // Only after the whole buffer went to the file may it be cut to the start that the inline text
  // needs.
  held_.resize(held_max_);
  held_.shrink_to_fit();
}

void ExecStreamCapture::write_to_file(std::string_view bytes) {
  // file_bytes_ never exceeds the head's maximum, so the subtraction cannot wrap. With 100 bytes
  // of room left, a 300-byte chunk puts 100 in the file and 200 in past_file_head_.
  const std::size_t into_file =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), file_head_max_bytes - file_bytes_));
  if (into_file > 0) {
    if (int error = write_exec_stream_bytes(file_, bytes.substr(0, into_file))) {
      failure_ = exec_stream_write_failure(*artifact_, error);
      file_.reset();
      return;
    }
    file_bytes_ += into_file;
  }
  past_file_head_.append(bytes.substr(into_file));
}

std::expected<ExecStreamCapture::Finished, std::string> ExecStreamCapture::finish() {
  Finished finished{.size_bytes = total_bytes_, .size_chars = chars_.finish()};
  finished.truncated = finished.size_chars > inline_limit_;
  // Not spilling does not mean it fits inline: with a limit of 8000, 20000 ASCII bytes stay below
  // the 32004 held, yet they get an artifact and a shortened text.
  if (!spilled_) {
    const std::string decoded = decode_utf8_lossy(held_);
    auto artifact = maybe_publish_exec_stream_artifact(session_dir_, request_id_, tool_call_id_, stream_, held_,
                                                       decoded, inline_limit_);
    if (!artifact) return std::unexpected(artifact.error());
    finished.artifact = std::move(*artifact);
    finished.text = infra::truncate_chars(decoded, inline_limit_);
    return finished;
  }
  if (failure_.empty() && past_file_head_.total_bytes() > 0) {
    // The file ends as the stream did: its last bytes, after a line saying
    // how many were left out when the cap was passed.
    std::string end;
    if (past_file_head_.cut()) {
      const std::string_view tail = infra::without_cut_character_at_start(past_file_head_.tail());
      // Measured against the trimmed tail, so bytes of a character split at its start count as
      // left out. For 65 MiB of ASCII, 2097408 bytes lie past the head, the last 1048576 are kept
      // and 1048832 are left out.
      artifact_->left_out_bytes = past_file_head_.total_bytes() - tail.size();
      end = infra::left_out_line(artifact_->left_out_bytes);
      end.append(tail);
    } else {
      // Nothing was dropped, so appending the remainder makes the file complete without a notice
      // line.
      end = past_file_head_.tail();
    }
    if (int error = write_exec_stream_bytes(file_, end)) failure_ = exec_stream_write_failure(*artifact_, error);
  }
  // Closed before the failure check, so both outcomes release the descriptor.
  file_.reset();
  if (!failure_.empty()) return std::unexpected(failure_);
  // These are the stream's sizes, which exceed the file's when the middle was left out.
  artifact_->size_bytes = finished.size_bytes;
  artifact_->size_chars = finished.size_chars;
  finished.artifact = artifact_;
  // Only the start is held, so the text is cut even where the limit would take more.
  finished.truncated = true;
  // The held start decodes as the whole stream's start does, but for a
  // character the cut split.
  const std::string decoded = decode_utf8_lossy(infra::without_cut_character_at_end(held_));
  // Keeps the 64-bit limit from wrapping in the cast where size_t is narrower.
  const auto shown = static_cast<std::size_t>(std::min<std::uint64_t>(inline_limit_, SIZE_MAX));
  finished.text = std::string(infra::utf8_prefix(decoded, shown));
  if (finished.truncated) finished.text += "...";
  return finished;
}

std::expected<ExecForegroundStreams, std::string> finish_exec_foreground_streams(
    ExecStreamCapture& stdout_capture, ExecStreamCapture& stderr_capture,
    const std::vector<ExecPublishedPathHandle>& output_handles) {
  // A stdout failure returns before stderr is finished.
  auto out = stdout_capture.finish();
  if (!out) return std::unexpected(out.error());
  auto err = stderr_capture.finish();
  if (!err) return std::unexpected(err.error());

  ExecForegroundStreams streams;
  streams.stdout_text = std::move(out->text);
  streams.stderr_text = std::move(err->text);
  streams.stdout_size_bytes = out->size_bytes;
  streams.stderr_size_bytes = err->size_bytes;
  streams.stdout_size_chars = out->size_chars;
  streams.stderr_size_chars = err->size_chars;
  streams.stdout_truncated = out->truncated;
  streams.stderr_truncated = err->truncated;
  // Artifacts are moved out here, so the handles below are built from stream_artifacts and not
  // from the emptied results.
  for (auto* artifact : {&out->artifact, &err->artifact})
    if (*artifact) streams.stream_artifacts.push_back(std::move(**artifact));
  streams.published_handles = output_handles;
  for (const auto& artifact : streams.stream_artifacts) streams.published_handles.push_back(artifact.path_handle());
  return streams;
}

std::expected<ExecForegroundStreams, std::string> prepare_exec_foreground_streams(
    const runtime::ToolSessionState& state, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stdout_bytes, std::string_view stderr_bytes,
    const std::vector<ExecPublishedPathHandle>& output_handles) {
  // Going through the same capture class gives whole streams the same spilling, caps and counts as
  // chunked ones.
  const std::uint64_t limit = exec_stdio_inline_max_chars();
  ExecStreamCapture out(state.session_dir, std::string(request_id), std::string(tool_call_id), "stdout", limit);
  ExecStreamCapture err(state.session_dir, std::string(request_id), std::string(tool_call_id), "stderr", limit);
  out.append(stdout_bytes);
  err.append(stderr_bytes);
  return finish_exec_foreground_streams(out, err, output_handles);
}

}  // namespace ostrel::tools
