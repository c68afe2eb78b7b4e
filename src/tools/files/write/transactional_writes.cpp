/*
 * Lets a file be written over several calls. begin_write creates an empty temporary file beside
 * the target and stores an entry under a new write id in session.pending_file_writes,
 * transactional_append adds numbered chunks, and finish_write renames the result over the target.
 * abort_write discards it, and expire_stale_file_writes does the same for entries that have grown
 * too old. The calls are tied together by that map and the temporary file, so each later call
 * starts from the id. A refused append or finish keeps the entry, while a successful finish or an
 * abort removes it.
 */
#include "tools/files/write/transactional_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"
#include "infra/clock.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/hashing.hpp"
#include "infra/records/record.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/io_error_text.hpp"
#include "infra/saturating.hpp"
#include "tools/files/write/script_provenance_updates.hpp"
#include "tools/files/write/size_limits.hpp"
#include "tools/files/write/transactional_append_sink.hpp"
#include "tools/files/write/transactional_write_temps.hpp"
#include "tools/lineage_fields.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using infra::Json;
using infra::OrderedJson;

namespace {

constexpr std::size_t kWriteIdMaxBytes = 128;
// Ids quoted from the caller's input are cut to this many characters in most error texts, so a
// long wrong id does not fill the message.
constexpr std::size_t kQuotedIdMaxChars = 80;

struct BeginWriteArgs {
  std::string path_ref;
  std::optional<std::string> content_type;
  std::optional<std::string> source_ref;

  static constexpr infra::RecordForm form{.name = "BeginWriteArgs"};
  static void describe(auto& f, auto& r) {
    f.required("path_ref", r.path_ref);
    f.optional("content_type", r.content_type);
    f.optional("source_ref", r.source_ref);
  }
};

struct AppendWriteArgs {
  std::string write_id;
  // Must equal the entry's next_sequence, which starts at 1, so the default of 0 does not match a
  // new write.
  std::uint64_t sequence = 0;
  std::string content;

  static constexpr infra::RecordForm form{.name = "AppendWriteArgs"};
  static void describe(auto& f, auto& r) {
    f.required("write_id", r.write_id);
    f.required("sequence", r.sequence);
    f.required("content", r.content);
  }
};

struct FinishWriteArgs {
  std::string write_id;
  std::optional<std::string> expected_sha256;

  static constexpr infra::RecordForm form{.name = "FinishWriteArgs"};
  static void describe(auto& f, auto& r) {
    f.required("write_id", r.write_id);
    f.optional("expected_sha256", r.expected_sha256);
  }
};

struct AbortWriteArgs {
  std::string write_id;

  static constexpr infra::RecordForm form{.name = "AbortWriteArgs"};
  static void describe(auto& f, auto& r) { f.required("write_id", r.write_id); }
};

// Shared by the four calls; the prefix tells the caller which of them refused its arguments, ahead
// of the reader's own text.
template <class Args>
std::expected<Args, std::string> read_args(const Json& input, std::string_view failure_prefix) {
  auto args = infra::read_json<Args>(OrderedJson(input));
  if (!args) return std::unexpected(fmt::format("{}{}", failure_prefix, args.error()));
  return args;
}

// Nanoseconds since the epoch, 0 before it.
std::string begin_time_nanos(infra::SystemTime now) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return std::to_string(nanos < 0 ? 0 : nanos);
}

// The id has the form the clean-up looks for in file names: fw_, decimal digits, an underscore and
// 16 hex digits. Changing it here means changing that pattern too, or left-over files would no
// longer be found. The hash mixes in the target and the process id, so writes begun at the same
// nanosecond still get different ids.
std::string make_write_id(const fs::path& target, infra::SystemTime now) {
  const std::string nanos = begin_time_nanos(now);
  const std::string digest =
      infra::sha256_hex(infra::utf8_sanitize(target.string()) + nanos + std::to_string(::getpid()));
  return fmt::format("fw_{}_{}", nanos, digest.substr(0, 16));
}

std::string target_display_name(const fs::path& target) {
  const std::string name = target.filename().string();
  if (!name.empty() && !infra::first_utf8_fault(name)) return name;
  // Without a usable file name the whole path is shown, with its invalid bytes sanitized, because
  // the result is JSON text.
  return infra::utf8_sanitize(target.string());
}

std::optional<std::string> normalize_content_type(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  // " Text/Plain " becomes "text/plain", and a blank text counts as no content type at all.
  std::string trimmed = infra::ascii_lowercase(infra::trim_whitespace(*content_type));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// An absent value is given as null, so the key is there in either case.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Added to the results of begin and append, so the caller has the chunk sizes at hand before it
// sends its next piece.
void add_limits(Json& result) {
  result["chunk_target_bytes"] = file_write_chunk_target_bytes;
  result["recommended_append_max_bytes"] = file_write_recommended_append_max_bytes;
  result["chunk_max_bytes"] = file_write_chunk_max_bytes;
  result["append_payload_max_bytes"] = file_write_append_payload_max_bytes;
}

// Lineage keys the result does not have yet.
void add_lineage_fields(Json& result, const Json& lineage_fields) {
  if (!lineage_fields.is_object()) return;
  for (const auto& [key, value] : lineage_fields.items())
    if (!result.contains(key)) result[key] = value;
}

// Shared start of the four results; finish_write alone passes true for committed, since only it
// changes the target.
Json base_result(std::string_view write_id, bool committed) {
  return Json{{"success", true}, {"transactional", true}, {"committed", committed}, {"write_id", write_id}};
}

std::expected<runtime::PendingFileWrite*, std::string> find_write(runtime::ToolSessionState& session,
                                                                  const std::string& write_id) {
  auto found = session.pending_file_writes.find(write_id);
  if (found == session.pending_file_writes.end()) return std::unexpected(unknown_file_write_id_error(write_id));
  // Points into the session's map, so it must not be used once the entry is erased.
  return &found->second;
}

// The temporary file lies beside the target, in the folder the confined walk
// opened (created on the way), so a link swapped in cannot move it out.
std::expected<void, std::string> create_empty_exclusive(const fs::path& path) {
  auto entry = tool_path_for_change(path, ChangeTarget{.create_folders = true, .follow_last_link = false});
  if (!entry) return std::unexpected(entry.error());
  // O_EXCL makes the open fail when the name is already taken, even by a link, so no existing file
  // is reused as a temporary one. The descriptor closes on return; each append opens the file
  // again by its path.
  infra::UniqueFd fd(::openat(entry->folder.get(), entry->name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(io_error_text(errno));
  return {};
}

// Renames the finished temporary file over the target, both opened confined;
// the target's own records check runs again here.
std::expected<void, std::string> rename_into_place(const fs::path& temp, const fs::path& target) {
  // The last link is not followed here because renameat moves the name itself, not what it points
  // to.
  auto from = tool_path_for_change(temp, ChangeTarget{.follow_last_link = false});
  if (!from) return std::unexpected(from.error());
  auto to = tool_path_for_change(target, ChangeTarget{.create_folders = true});
  if (!to) return std::unexpected(to.error());
  if (to->name == ".") return std::unexpected(io_error_text(EISDIR));
  // renameat works only within one file system, which is a reason for keeping the temporary file
  // beside its target. Readers of the target see either the old content or the new, never a
  // half-written file.
  if (::renameat(from->folder.get(), from->name.c_str(), to->folder.get(), to->name.c_str()) != 0)
    return std::unexpected(io_error_text(errno));
  return {};
}

bool anything_at(const fs::path& path) {
  struct stat info {};
  // stat follows links, so a link that leads nowhere counts as nothing there, as does a path that
  // cannot be examined.
  return ::stat(path.c_str(), &info) == 0;
}

bool checksum_matches(std::string_view expected, std::string_view actual) {
  // Hex digits are accepted in either case, but a shortened checksum does not match.
  return expected.size() == actual.size() && infra::equals_ignore_ascii_case(expected, actual);
}

}  // namespace

std::expected<std::string, std::string> validate_file_write_id(std::string_view write_id) {
  const std::string_view trimmed = infra::trim_whitespace(write_id);
  if (trimmed.empty()) return std::unexpected("FILES_WRITE_ID_REQUIRED: write_id is required");
  // Letters, digits, underscore and hyphen are enough for the ids made here. Since path separators
  // and control characters are excluded, a refused id is reported as malformed before any lookup.
  const bool well_formed = trimmed.size() <= kWriteIdMaxBytes &&
                           std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                    c == '_' || c == '-';
                           });
  if (!well_formed)
    return std::unexpected(
        fmt::format("FILES_WRITE_ID_INVALID: write_id '{}' is not a valid transactional write id",
                    infra::truncate_chars(trimmed, kQuotedIdMaxChars)));
  // The trimmed text is the key for the map, so callers must go on with this value and not with
  // their raw argument.
  return std::string(trimmed);
}

std::string unknown_file_write_id_error(std::string_view write_id) {
  // An id such as tr_req-5 gets the longer text, which tells the caller where a real write_id
  // comes from; any other unknown id gets the short one.
  if (write_id.starts_with("tr_req-") || write_id.starts_with("toolu_") ||
      write_id.find("_toolu_") != std::string_view::npos)
    return fmt::format(
        "FILES_WRITE_ID_IS_ARTIFACT_REF: '{}' looks like a tool artifact/ref id, not an active transactional "
        "write_id. Use the fw_... write_id returned by files begin_write.",
        infra::truncate_chars(write_id, kQuotedIdMaxChars));
  return fmt::format("FILES_WRITE_UNKNOWN_ID: no active write_id '{}'", write_id);
}

void expire_stale_file_writes(runtime::ToolSessionState& session) {
  // One reading of the clock serves all entries.
  const std::uint64_t now = infra::now_unix_millis();
  std::erase_if(session.pending_file_writes, [now](const auto& item) {
    const std::uint64_t started = item.second.started_at_ms;
    // If the clock was set back, started lies ahead of now and the unsigned difference would wrap
    // to a huge age; taking 0 keeps the write alive.
    const std::uint64_t age = now > started ? now - started : 0;
    if (age < file_write_expiry_ms) return false;
    (void)infra::remove_file(item.second.temp_path);
    // The entry goes even when its temporary file could not be deleted, as the result of the
    // removal is ignored.
    return true;
  });
}

std::expected<Json, std::string> begin_write(runtime::ToolSessionState& session, const Json& input) {
  auto args = read_args<BeginWriteArgs>(input, "Invalid files begin_write arguments: ");
  if (!args) return std::unexpected(args.error());
  // The lineage fields are read from the same input by a separate reader. They are kept with the
  // entry and handed out again by finish_write, whose own arguments need not repeat them.
  auto lineage = read_tool_lineage_args(input);
  if (!lineage) return std::unexpected("Invalid files begin_write arguments: " + lineage.error());

  auto target = runtime::resolve_handle_ref(session, args->path_ref, runtime::FsPathIntent::write);
  if (!target) return std::unexpected(target.error());
  // One open write per target: with two, each finish would replace the other's content and the
  // later one would win. The resolved paths are compared, so two references that resolve to the
  // same path also clash.
  for (const auto& [id, write] : session.pending_file_writes)
    if (write.target_path == *target)
      return std::unexpected(fmt::format("FILES_WRITE_ALREADY_OPEN: a transactional write is already open for {}",
                                         infra::utf8_sanitize(target->string())));
  // A folder can never be replaced by the file, and its temporary file would
  // land beside the folder, outside the handle's root.
  struct stat info {};
  if (::stat(target->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::unexpected(io_error_text(EISDIR));

  // The session's records are refused before anything is created.
  if (auto checked = tool_path_for_change(*target, ChangeTarget{.create_folders = true}); !checked) return std::unexpected(checked.error());

  // The same moment goes into the id and into started_at_ms, from which the expiry is counted.
  const infra::SystemTime now = infra::now();
  const std::string write_id = make_write_id(*target, now);
  const fs::path temp_path = transactional_write_temp_path(*target, write_id);
  Json lineage_fields = Json::object();
  attach_tool_lineage_fields(lineage_fields, *lineage);
  if (auto created = create_empty_exclusive(temp_path); !created) return std::unexpected(created.error());

  // target_existed is noted now because after the rename the target exists in any case, and the
  // provenance update needs to know whether it was there before. bytes_written and chunks_written
  // count accepted appends, not what the disk holds.
  runtime::PendingFileWrite write{.write_id = write_id,
                                  .target_ref = args->path_ref,
                                  .target_path = *target,
                                  .temp_path = temp_path,
                                  .content_type = normalize_content_type(args->content_type),
                                  .source_ref = args->source_ref,
                                  .lineage_fields = lineage_fields,
                                  .next_sequence = 1,
                                  .bytes_written = 0,
                                  .chunks_written = 0,
                                  .started_at_ms = infra::unix_millis(now),
                                  .target_existed = anything_at(*target)};

  Json result = base_result(write_id, false);
  result["target_ref"] = write.target_ref;
  result["target_display_name"] = target_display_name(write.target_path);
  result["content_type"] = optional_text(write.content_type);
  result["atomic_finish"] = true;
  result["next_sequence"] = write.next_sequence;
  result["bytes_written"] = 0;
  result["chunks_written"] = 0;
  add_limits(result);
  add_lineage_fields(result, lineage_fields);
  // Storing the entry is the last step, so a begin that failed earlier leaves no pending write
  // that would block the target. The result has taken its fields by now, as write is moved from
  // here.
  session.pending_file_writes[write_id] = std::move(write);
  return result;
}

std::expected<Json, std::string> transactional_append(runtime::ToolSessionState& session, const Json& input) {
  auto args = read_args<AppendWriteArgs>(input, "Invalid files transactional append arguments: ");
  if (!args) return std::unexpected(args.error());
  auto write_id = validate_file_write_id(args->write_id);
  if (!write_id) return std::unexpected(write_id.error());
  // This cap is for the payload of one call; the check against FILES_WRITE_MAX_BYTES further down
  // is for all appends together.
  if (args->content.size() > file_write_append_payload_max_bytes)
    return std::unexpected(fmt::format(
        "FILES_WRITE_APPEND_TOO_LARGE: append payload is {} bytes; append_payload_max_bytes={} is the hard cap. "
        "Retry by splitting the generated content into smaller append calls below "
        "recommended_append_max_bytes={} and call files.append again with the same write_id '{}' and "
        "sequence={}.",
        args->content.size(), file_write_append_payload_max_bytes, file_write_recommended_append_max_bytes,
        *write_id, args->sequence));
  auto found = find_write(session, *write_id);
  if (!found) return std::unexpected(found.error());
  runtime::PendingFileWrite& write = **found;
  // After append 1 succeeds, next_sequence is 2. Sending sequence 1 again is then refused, so a
  // repeated call cannot store its content twice, and sending 3 is refused because 2 would be
  // lost.
  if (args->sequence != write.next_sequence)
    return std::unexpected(
        fmt::format("FILES_WRITE_SEQUENCE_MISMATCH: expected {}, got {}", write.next_sequence, args->sequence));
  // The sum is checked before the file is opened. Under the default limit, a write that already
  // holds 32 MiB refuses even one more byte.
  if (auto fits = check_write_size(infra::saturating_add(write.bytes_written, args->content.size()), "this transactional write");
      !fits)
    return std::unexpected(std::move(fits.error()));

  auto opened = open_tool_file_for_append(write.temp_path, false);
  if (!opened) return std::unexpected(std::move(opened.error()));
  infra::UniqueFd fd = std::move(*opened);
  struct stat info {};
  // The rollback length is the file's real size at this moment, not bytes_written, so a failed
  // append restores just what was there before it.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error_text(errno));
  FdAppendSink sink(fd.get());
  auto chunks = append_in_pieces(fd.get(), static_cast<std::uint64_t>(info.st_size), args->content,
                                 file_write_chunk_max_bytes, sink);
  if (!chunks) return std::unexpected(chunks.error());

  // The counters move only once the whole payload is out. After a failure the entry still expects
  // the same sequence, and the caller can repeat the call as it was.
  write.bytes_written = infra::saturating_add(write.bytes_written, args->content.size());
  write.chunks_written = infra::saturating_add(write.chunks_written, *chunks);
  write.next_sequence = infra::saturating_add(write.next_sequence, 1);
  fd.reset();

  Json result = base_result(*write_id, false);
  result["next_sequence"] = write.next_sequence;
  result["bytes_appended"] = args->content.size();
  // Pieces written by this call; an empty payload counts as one and still uses up its sequence
  // number.
  result["chunks_appended"] = *chunks;
  result["bytes_written"] = write.bytes_written;
  result["chunks_written"] = write.chunks_written;
  add_limits(result);
  return result;
}

std::expected<Json, std::string> finish_write(runtime::ToolSessionState& session, const Json& input) {
  auto args = read_args<FinishWriteArgs>(input, "Invalid files finish_write arguments: ");
  if (!args) return std::unexpected(args.error());
  auto write_id = validate_file_write_id(args->write_id);
  if (!write_id) return std::unexpected(write_id.error());
  auto found = find_write(session, *write_id);
  if (!found) return std::unexpected(found.error());
  // The entry stays in the map until the rename has succeeded. After a wrong checksum or a failed
  // rename the write is still open and can be finished again or aborted.
  const runtime::PendingFileWrite& open_write = **found;

  // The staged bytes are at most FILES_WRITE_MAX_BYTES, read through the
  // confined open; a temporary file a script grew past that is refused.
  const std::uint64_t limit = files_write_max_bytes();
  auto staged = read_tool_file(open_write.temp_path, limit);
  if (!staged && staged.error() == infra::kFileTooLarge) {
    // The read stops at the limit, so the true size is unknown; limit + 1 is the smallest size
    // that is surely too large, and it is the number the refusal shows.
    if (auto fits = check_write_size(limit + 1, "this transactional write"); !fits)
      return std::unexpected(std::move(fits.error()));
  }
  if (!staged) return std::unexpected(tool_path_error_text(open_write.temp_path, staged.error()));
  // The digest is taken from the bytes read back from the temporary file, not from the payloads as
  // they came in, and it is compared before the target is touched.
  const std::string digest = infra::sha256_hex(*staged);
  const std::string expected_text = args->expected_sha256.value_or("");
  const std::string_view expected = infra::trim_whitespace(expected_text);
  // A missing or blank checksum skips the comparison; the digest is still reported in the result.
  if (!expected.empty() && !checksum_matches(expected, digest))
    return std::unexpected(fmt::format("FILES_WRITE_CHECKSUM_MISMATCH: expected {}, got {}", expected, digest));
  // A rename over an existing file replaces it in one step; the target is
  // never deleted first, so a failed rename keeps the old content.
  if (auto renamed = rename_into_place(open_write.temp_path, open_write.target_path); !renamed)
    return std::unexpected(renamed.error());

  // Moved out before the erase, because the result and the provenance update need its fields.
  // open_write refers to the same entry and must not be used from here on.
  const runtime::PendingFileWrite write = std::move(**found);
  session.pending_file_writes.erase(*write_id);

  Json result = base_result(*write_id, true);
  result["path"] = infra::utf8_sanitize(write.target_path.string());
  result["content_type"] = optional_text(write.content_type);
  result["sha256"] = digest;
  result["atomic"] = true;
  result["bytes_written"] = write.bytes_written;
  result["chunks_written"] = write.chunks_written;
  // Fields set above win over lineage fields of the same name.
  add_lineage_fields(result, write.lineage_fields);
  // The file is in place: a bookkeeping failure is reported beside the
  // success, so a retry does not write it again.
  if (auto recorded = update_agent_written_script_provenance(session, write.target_path, write.target_existed,
                                                             write.source_ref);
      !recorded)
    result["warnings"] = Json::array({recorded.error()});
  return result;
}

std::expected<Json, std::string> abort_write(runtime::ToolSessionState& session, const Json& input) {
  auto args = read_args<AbortWriteArgs>(input, "Invalid files abort_write arguments: ");
  if (!args) return std::unexpected(args.error());
  auto write_id = validate_file_write_id(args->write_id);
  if (!write_id) return std::unexpected(write_id.error());
  auto found = session.pending_file_writes.find(*write_id);
  if (found == session.pending_file_writes.end()) return std::unexpected(unknown_file_write_id_error(*write_id));
  // The entry is taken out before the file is deleted, so the id is closed even when the deletion
  // fails, and a second abort reports it as unknown.
  const runtime::PendingFileWrite write = std::move(found->second);
  session.pending_file_writes.erase(found);

  // The file is looked up confined and without following a last link, so the unlink removes the
  // temporary name itself. A file that is already gone (ENOENT) counts as discarded.
  auto staged = tool_path_for_change(write.temp_path, ChangeTarget{.follow_last_link = false});
  if (staged && ::unlinkat(staged->folder.get(), staged->name.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(io_error_text(errno));

  // success is true and committed false: the abort worked and the target was left untouched.
  Json result = base_result(*write_id, false);
  result["target_ref"] = write.target_ref;
  result["target_display_name"] = target_display_name(write.target_path);
  result["aborted"] = true;
  // The amount the appends had stored up to now, 0 for a write aborted straight after its begin.
  result["bytes_discarded"] = write.bytes_written;
  result["chunks_discarded"] = write.chunks_written;
  return result;
}

}  // namespace ostrel::tools
