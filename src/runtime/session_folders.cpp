/*
 * Works out which folders of a sessions folder belong to a session id, picks the best of them, and
 * creates one when there is none. Folder names are first compared with the id, then matching
 * folders are examined, because the id recorded inside a folder outweighs its name.
 * find_examined_session_folders tries the remembered folders before listing, and writes what a
 * listing finds back to the map. When several folders qualify, their ranks decide. Two
 * process-wide stores, the trash names and the kept chat headers, are each guarded by a mutex of
 * their own.
 */
#include "runtime/session_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_folder_map.hpp"
#include "runtime/stored_chat_session.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::runtime {

// Checked at compile time, so changing the file name without the record-name list stops the build.
static_assert(infra::is_session_record_name(kChatMarkdownFileName),
              "a session record missing from the read-only list");

namespace fs = std::filesystem;
using infra::OrderedJson;

namespace {

// The strict size test guarantees a character before the tail, so the index cannot wrap. For
// "2_ab" and "ab" it is 4 - 2 - 1 = 1, the "_"; the name "ab" itself fails the first test.
bool ends_with_underscore_and(std::string_view name, std::string_view tail) {
  return name.size() > tail.size() && name.ends_with(tail) && name[name.size() - tail.size() - 1] == '_';
}

}  // namespace

std::expected<void, std::string> ensure_no_nul(std::string_view text, std::string_view what) {
  // A view carries its length, so a NUL in the middle is found. System calls taking c_str() would
  // stop there and act on a shorter name.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("{} must not contain a NUL character", what));
  }
  return {};
}

std::string session_id_safe_form(std::string_view session_id) {
  std::string safe(infra::trim_whitespace(session_id));
  // Going byte by byte cannot split a UTF-8 character: the replaced characters are ASCII, while
  // the bytes of multi-byte characters are all 0x80 or above. One byte replaces one byte, so the
  // length stays that of the trimmed id.
  for (char& c : safe) {
    switch (c) {
      case '"': case '*': case ':': case '<': case '>': case '?': case '|': case '/': case '\\':
        c = '_';
        break;
      default:
        break;
    }
  }
  return safe;
}

std::expected<void, std::string> validate_session_id(std::string_view session_id) {
  if (auto ok = ensure_no_nul(session_id, "session_id"); !ok) return ok;
  // The tests below look at the safe form because that is what becomes the folder name: " .. "
  // trims to ".." and is refused, while "/." becomes "_." and passes.
  std::string safe = session_id_safe_form(session_id);
  if (safe.empty()) return std::unexpected(std::string("session_id must not be empty"));
  if (safe == "." || safe == "..") {
    return std::unexpected(fmt::format("session_id must not be \"{}\": it cannot name a session folder", safe));
  }
  // Exactly 255 bytes pass. A number prefix added later can still exceed the limit, so
  // resolve_or_create_session_folder_in_dir measures again.
  if (safe.size() > kMaxSessionFolderNameBytes) {
    return std::unexpected(fmt::format("session_id is too long: its folder name would have {} bytes, at most {}",
                                       safe.size(), kMaxSessionFolderNameBytes));
  }
  // list_subdirectories skips such names, so a session stored under one would not be found again
  // by listing.
  if (is_session_trash_name(safe)) {
    return std::unexpected(fmt::format("session_id must not begin with \"{}\": the name is reserved", kSessionTrashPrefix));
  }
  return {};
}

bool is_session_trash_name(std::string_view folder_name) { return folder_name.starts_with(kSessionTrashPrefix); }

namespace {

// The mutex guards the set. Names are added and not removed, so the set grows by one entry per
// generated name for as long as the process runs.
struct OwnTrashNames {
  std::mutex mutex;
  std::unordered_set<std::string> names;
};

OwnTrashNames& own_trash_names() {
  static auto* names = new OwnTrashNames();  // never destroyed
  return *names;
}

}  // namespace

std::string new_session_trash_name() {
  std::string random = infra::random_bytes(8);
  std::string name = std::string(kSessionTrashPrefix) +
                     infra::hex_lower(reinterpret_cast<const std::uint8_t*>(random.data()), random.size());
  OwnTrashNames& own = own_trash_names();
  // The name is recorded before the caller receives it, so by the time a folder can carry it,
  // other threads already recognise it as this process's own.
  std::lock_guard lock(own.mutex);
  own.names.insert(name);
  return name;
}

bool is_own_session_trash_name(std::string_view folder_name) {
  OwnTrashNames& own = own_trash_names();
  std::lock_guard lock(own.mutex);
  return own.names.contains(std::string(folder_name));
}

namespace {

// The two forms of an id that folder names are compared with, computed once per id.
struct IdForms {
  // Stays false for an id that is blank or holds U+0000. Callers must test it before comparing: an
  // empty form would suffix-match any name ending in "_".
  bool usable = false;
  std::string trimmed;
  std::string safe;
};

IdForms id_forms(std::string_view session_id) {
  IdForms forms;
  if (session_id.find('\0') != std::string_view::npos) return forms;
  forms.trimmed = std::string(infra::trim_whitespace(session_id));
  forms.safe = session_id_safe_form(session_id);
  forms.usable = !forms.trimmed.empty();
  return forms;
}

SessionDirMatch match_kind(std::string_view folder_name, const IdForms& forms) {
  if (!forms.usable) return SessionDirMatch::none;
  SessionDirMatch kind = SessionDirMatch::none;
  // Both forms count. For the id "a:b", the names "a:b" and "a_b" are exact and "2_a_b" is a
  // suffix match. The id "b" also suffix-matches "a_b", so a match is a first filter and not yet
  // ownership, which owner_of decides.
  if (folder_name == forms.trimmed || folder_name == forms.safe) {
    kind = SessionDirMatch::exact;
  } else if (ends_with_underscore_and(folder_name, forms.trimmed) || ends_with_underscore_and(folder_name, forms.safe)) {
    kind = SessionDirMatch::suffix;
  }
  if (kind != SessionDirMatch::none && !infra::is_valid_utf8(folder_name)) return SessionDirMatch::none;
  return kind;
}

// The last component of a path as a view into it (listed paths never end in "/").
std::string_view file_name_view(const fs::path& path) {
  // native() refers to the path's own string, so the returned view is valid only while that path
  // lives unchanged. Do not pass a temporary and keep the result.
  std::string_view native = path.native();
  auto slash = native.rfind('/');
  return slash == std::string_view::npos ? native : native.substr(slash + 1);
}

// The id on the "Session ID:" line of a transcript header, read from the
// beginning of the file only.
std::optional<std::string> session_id_from_chat_markdown(const fs::path& file) {
  // The leading newline ties the label to the start of a line, so a title line reading "# Session
  // ID: x" is not mistaken for it. The text must stay in step with build_chat_markdown_header.
  constexpr std::string_view kLabel = "\nSession ID: ";
  auto in = infra::open_for_reading(file, O_RDONLY);
  if (!in) return std::nullopt;
  std::string head(4096, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends. An interrupted call is retried; another error ends the loop and what was read so far is
  // still searched.
  while (got < head.size()) {
    const ssize_t n = ::read(in->get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  auto start = head.find(kLabel);
  if (start == std::string::npos) return std::nullopt;
  start += kLabel.size();
  auto end = head.find('\n', start);
  // Without its closing newline the line may have been cut off at the end of the buffer, and part
  // of an id could equal another session's id, so it counts as no id.
  if (end == std::string::npos) return std::nullopt;
  return std::string(head, start, end - start);
}

// Headers of stored chats by the version of the file they were read from: a
// reconcile reads every session's header, and most are as they were the last
// time. Each is kept without its messages, as their number.
struct KeptChatHeader {
  StoredChatSession header;
  // Taken before the messages are emptied; header_of rebuilds an array of this length from it.
  std::size_t message_count = 0;
};

struct KeptChatHeaders {
  std::mutex mutex;
  infra::KeptFileReadings<KeptChatHeader> readings{20000};
};

KeptChatHeaders& kept_chat_headers() {
  static auto* kept = new KeptChatHeaders();  // never destroyed: readers may outlive exit's destructors
  return *kept;
}

// A header read's answer: one null per message, no progress and no snapshots.
StoredChatSession header_of(const KeptChatHeader& kept) {
  StoredChatSession chat = kept.header;
  // The parentheses matter: a count of 3 gives [null, null, null], whereas array_t{3} would be one
  // element holding 3. Readers can therefore still take messages.size() as the number of messages.
  chat.messages = OrderedJson(OrderedJson::array_t(kept.message_count));
  return chat;
}

// The header kept from the version of the stored chat now in the folder, if any.
std::optional<StoredChatSession> kept_chat_header(const fs::path& folder) {
  struct stat info {};
  const std::string chat_file = infra::child_path_text(folder, kChatSessionFileName);
  // A link is not looked through here: the open below decides where it may lead.
  if (::lstat(chat_file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  KeptChatHeaders& kept = kept_chat_headers();
  std::lock_guard lock(kept.mutex);
  // header_of copies the entry while the lock is held, so a concurrent keep cannot alter it during
  // the copy.
  if (const auto* found = kept.readings.find(infra::file_version(info))) return header_of(*found);
  return std::nullopt;
}

// The header read of a stored chat in its answer's form, kept when `keepable`.
std::expected<StoredChatSession, std::string> header_read(std::expected<StoredChatSession, std::string> chat,
                                                          const std::optional<infra::FileVersion>& keepable) {
  if (!chat) return chat;
  // Counted first, because the next statement moves the chat away.
  const std::size_t message_count = chat->messages.size();
  KeptChatHeader header{.header = std::move(*chat), .message_count = message_count};
  header.header.messages = OrderedJson::array();
  header.header.progress_by_message_id = OrderedJson::object();
  header.header.operation_snapshots_by_message_id = OrderedJson::object();
  // Built before the header is moved into the store, and through the same function as a kept
  // answer, so a first read and a repeated one have the same shape.
  StoredChatSession answer = header_of(header);
  if (keepable) {
    KeptChatHeaders& kept = kept_chat_headers();
    std::lock_guard lock(kept.mutex);
    kept.readings.keep(*keepable, std::move(header));
  }
  return answer;
}

// The trimmed id that may own a folder of this name recording `recorded`.
std::optional<std::string> owner_of(std::string_view name, const std::optional<std::string>& recorded) {
  // A recorded id must still fit the name. The folder "2_a_b" recording "a:b" belongs to "a:b",
  // since the safe form "a_b" follows "2_"; the folder "a_b" recording "c" belongs to nobody.
  std::string_view claimed = recorded ? std::string_view(*recorded) : name;
  IdForms forms = id_forms(claimed);
  if (match_kind(name, forms) == SessionDirMatch::none) return std::nullopt;
  // With nothing recorded, only the full name speaks for the folder: "2_a_b" is then owned by the
  // id "2_a_b" and not by "a:b".
  if (!recorded && name != forms.trimmed) return std::nullopt;
  return forms.trimmed;
}

}  // namespace

ExaminedSessionFolder examine_session_folder(fs::path folder_path, StoredChatRead read) {
  ExaminedSessionFolder examined;
  examined.path = std::move(folder_path);
  // folder_path has been moved from by now, so the rest of the function must use the path at its
  // new place.
  const fs::path& folder = examined.path;
  // A whole read bypasses the kept headers, because they no longer hold the messages.
  std::optional<StoredChatSession> kept = read == StoredChatRead::header ? kept_chat_header(folder) : std::nullopt;
  if (kept) {
    examined.has_chat_file = true;
    examined.chat = std::move(*kept);
  } else {
    const fs::path chat_file = folder / kChatSessionFileName;
    // Opened straight away: one call tells both whether it exists and what it
    // holds, and the status it read serves the read too.
    struct stat info {};
    auto opened = infra::open_for_reading(chat_file, O_RDONLY, &info);
    infra::UniqueFd file = opened ? std::move(*opened) : infra::UniqueFd();
    const int open_error = opened ? 0 : opened.error();
    // Only "no such file" and "not a directory" mean there is no stored chat. Another failure,
    // such as a refused permission, counts as a chat file that cannot be read, which
    // survey_session_folders logs.
    examined.has_chat_file = open_error != ENOENT && open_error != ENOTDIR;
    std::optional<infra::FileVersion> keepable;  // the version read, when its header may be kept
    if (file && read == StoredChatRead::header && S_ISREG(info.st_mode)) {
      keepable = infra::file_version(info);
      // A version that may not be kept is still read and answered below; its header is just not
      // stored.
      if (!infra::may_keep_reading_of(*keepable)) keepable.reset();
    }
    // With no open file, bytes carries the open error, so has_chat_file alone separates a missing
    // file from an unreadable one in the branches below.
    auto bytes =
        file ? infra::read_fd_bytes(file.get(), infra::kDefaultReadMaxBytes, &info) : std::unexpected(open_error);
    // The file is there but gave no bytes, so it is read again by path and chat takes that call's
    // result. When the file is missing, no branch runs and chat keeps its default empty error.
    if (examined.has_chat_file && !bytes) {
      examined.chat = read_stored_chat_session(chat_file);
    } else if (bytes && read == StoredChatRead::header) {
      examined.chat = header_read(stored_chat_header_from_text(chat_file, *bytes), keepable);
    } else if (bytes) {
      examined.chat = stored_chat_session_from_text(chat_file, *bytes);
    }
  }
  std::optional<std::string> recorded;
  if (examined.has_chat_file && examined.chat) recorded = examined.chat->id;
  // Reached only without a readable stored chat; when there is one, its id wins and chat.md is not
  // opened.
  if (!recorded) recorded = session_id_from_chat_markdown(folder / kChatMarkdownFileName);
  examined.owner = owner_of(file_name_view(folder), recorded);
  return examined;
}

SessionDirMatch session_dir_match_kind(std::string_view folder_name, std::string_view session_id) {
  return match_kind(folder_name, id_forms(session_id));
}

std::expected<std::vector<fs::path>, std::string> list_subdirectories(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return std::vector<fs::path>{};
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<fs::path> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    // Kept apart from ec so that one entry whose type cannot be read, such as a dangling link, is
    // left out without ending the listing. is_directory follows links, which is how linked folders
    // get in.
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !is_session_trash_name(file_name_view(it->path()))) found.push_back(it->path());
  }
  // A failed increment also turns the iterator into the end iterator, so the loop stops as if it
  // had finished. Without this test a partial listing would pass for a complete one.
  if (ec) return std::unexpected(ec.message());
  // All in one folder, so comparing the texts orders them as comparing the
  // paths would, without splitting each into components.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return found;
}

std::vector<ExaminedSessionFolder> examined_session_folders_by_id(const std::vector<fs::path>& subdirectories,
                                                                  std::string_view session_id) {
  std::vector<ExaminedSessionFolder> found;
  IdForms forms = id_forms(session_id);
  if (!forms.usable) return found;
  for (const auto& folder : subdirectories) {
    if (match_kind(file_name_view(folder), forms) == SessionDirMatch::none) continue;
    ExaminedSessionFolder examined = examine_session_folder(folder);
    // Drops name matches owned by someone else: for the id "b", the folder "x_b" recording "x_b"
    // passes the name test and is rejected here. A folder without an owner never equals the
    // trimmed id.
    if (examined.owner == forms.trimmed) found.push_back(std::move(examined));
  }
  return found;
}

// The pointer leads into folders, so it is valid only while the survey lives and that vector is
// not changed. A sole folder is returned without ranking, which saves reading its modification
// times.
const ExaminedSessionFolder* SessionFolderSurvey::canonical(std::string_view session_id) const {
  auto owned = by_owner.find(std::string(infra::trim_whitespace(session_id)));
  if (owned == by_owner.end()) return nullptr;
  if (owned->second.size() == 1) return &folders[owned->second.front()];
  const ExaminedSessionFolder* best = nullptr;
  SessionFolderRank best_rank;
  for (std::size_t index : owned->second) {
    SessionFolderRank rank = session_folder_rank(folders[index]);
    // The indexes run in ascending path order, so >= lets the later path win a complete tie.
    if (!best || rank >= best_rank) {
      best = &folders[index];
      best_rank = std::move(rank);
    }
  }
  return best;
}

std::expected<SessionFolderSurvey, std::string> survey_session_folders(const fs::path& dir, StoredChatRead read) {
  auto listing = list_subdirectories(dir);
  if (!listing) return std::unexpected(listing.error());
  SessionFolderSurvey survey;
  survey.folders.reserve(listing->size());
  for (auto& folder : *listing) {
    ExaminedSessionFolder examined = examine_session_folder(std::move(folder), read);
    // Such a folder stays in the survey and may still have an owner, through chat.md or its own
    // name.
    if (examined.has_chat_file && !examined.chat) {
      infra::log_args("INFO", "[session] Skip invalid stored session {}: {}",
                      (examined.path / kChatSessionFileName).string(), examined.chat.error());
    }
    // The size before push_back is the index the folder is about to get, so this must come first.
    // Indexes, unlike pointers, remain right when the survey is copied.
    if (examined.owner) survey.by_owner[*examined.owner].push_back(survey.folders.size());
    survey.folders.push_back(std::move(examined));
  }
  return survey;
}

std::vector<fs::path> session_folders_by_id_in_listing(const std::vector<fs::path>& subdirectories,
                                                       std::string_view session_id) {
  std::vector<fs::path> found;
  for (auto& examined : examined_session_folders_by_id(subdirectories, session_id)) {
    found.push_back(std::move(examined.path));
  }
  return found;
}

std::expected<std::vector<fs::path>, std::string> session_folders_by_id_in_dir(const fs::path& dir,
                                                                               std::string_view session_id) {
  // Makes a blank or overlong id an error here, whereas find_examined_session_folders answers a
  // blank one with an empty list.
  if (auto ok = validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  auto listing = list_subdirectories(dir);
  if (!listing) return std::unexpected(listing.error());
  return session_folders_by_id_in_listing(*listing, session_id);
}

Uint128 path_mtime_millis(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  // Widened before multiplying, then the nanoseconds are cut to whole milliseconds: 1 s and
  // 234567890 ns give 1000 + 234 = 1234.
  return static_cast<Uint128>(st.st_mtim.tv_sec) * 1000 + static_cast<Uint128>(st.st_mtim.tv_nsec / 1000000);
}

// What cannot be determined keeps its default of 0 or an empty name and so ranks lowest. The
// chat's own update time is compared first: 5 beats 4 even if the other folder was modified later.
SessionFolderRank session_folder_rank(const ExaminedSessionFolder& folder) {
  SessionFolderRank rank;
  if (folder.chat) rank.chat_updated_at = folder.chat->updated_at;
  if (folder.has_chat_file) rank.chat_file_mtime_ms = path_mtime_millis(folder.path / kChatSessionFileName);
  rank.folder_mtime_ms = path_mtime_millis(folder.path);
  std::string name = folder.path.filename().string();
  if (infra::is_valid_utf8(name)) rank.folder_name = std::move(name);
  return rank;
}

SessionFolderRank session_folder_rank(const fs::path& folder) { return session_folder_rank(examine_session_folder(folder)); }

// Returns a pointer into the caller's vector, or null when it is empty; the vector must outlive
// its use.
const ExaminedSessionFolder* best_ranked_examined_folder(const std::vector<ExaminedSessionFolder>& folders) {
  if (folders.size() == 1) return &folders.front();  // nothing to rank it against
  const ExaminedSessionFolder* best = nullptr;
  SessionFolderRank best_rank;
  for (const auto& folder : folders) {
    SessionFolderRank rank = session_folder_rank(folder);
    if (!best || rank >= best_rank) {
      best = &folder;
      best_rank = std::move(rank);
    }
  }
  return best;
}

std::optional<fs::path> best_ranked_session_folder(const std::vector<fs::path>& folders) {
  std::vector<ExaminedSessionFolder> examined;
  for (const auto& folder : folders) examined.push_back(examine_session_folder(folder));
  if (const auto* best = best_ranked_examined_folder(examined)) return best->path;
  return std::nullopt;
}

std::expected<std::vector<ExaminedSessionFolder>, std::string> find_examined_session_folders(
    const fs::path& sessions_dir, std::string_view session_id) {
  IdForms forms = id_forms(session_id);
  if (!forms.usable) return std::vector<ExaminedSessionFolder>{};
  if (auto remembered = remembered_session_folders(sessions_dir, forms.trimmed)) {
    std::vector<ExaminedSessionFolder> found;
    for (const auto& folder : *remembered) {
      std::error_code ec;
      if (!fs::is_directory(folder, ec)) break;
      ExaminedSessionFolder examined = examine_session_folder(folder);
      if (examined.owner != forms.trimmed) break;
      found.push_back(std::move(examined));
    }
    // Either break above leaves found shorter than the remembered list. If the second of two
    // folders is gone, 1 differs from 2 and the partial result is dropped in favour of a full
    // listing.
    if (found.size() == remembered->size()) return found;
  }
  auto listing = list_subdirectories(sessions_dir);
  if (!listing) return std::unexpected(listing.error());
  auto found = examined_session_folders_by_id(*listing, session_id);
  std::vector<fs::path> paths;
  for (const auto& folder : found) paths.push_back(folder.path);
  // Also done when nothing was found: the empty list makes the map forget the id, which clears an
  // outdated entry.
  remember_session_folders(sessions_dir, forms.trimmed, std::move(paths));
  return found;
}

std::expected<std::optional<fs::path>, std::string> select_canonical_session_folder(std::string_view session_id) {
  if (auto ok = validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  auto folders = find_examined_session_folders(*dir, session_id);
  if (!folders) return std::unexpected(folders.error());
  // An empty optional means the id owns no folder, which callers can tell from an error.
  if (const auto* best = best_ranked_examined_folder(*folders)) return std::optional<fs::path>(best->path);
  return std::optional<fs::path>{};
}

std::expected<ResolvedSessionFolder, std::string> resolve_or_create_session_folder_in_dir(
    const fs::path& sessions_dir, std::string_view session_id, std::optional<std::string_view> title) {
  if (auto ok = validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  auto folders = find_examined_session_folders(sessions_dir, session_id);
  if (!folders) return std::unexpected(folders.error());
  if (const auto* best = best_ranked_examined_folder(*folders)) {
    std::string name = best->path.filename().string();
    if (!infra::is_valid_utf8(name)) name = std::string(session_id);
    std::optional<StoredChatSession> stored;
    if (best->chat) stored = *best->chat;
    return ResolvedSessionFolder{best->path, std::move(name), std::move(stored)};
  }

  if (auto made = infra::ensure_dir(sessions_dir); !made) return std::unexpected(made.error());
  // The id owns none of the folders: a name that is taken belongs to another id.
  const std::string safe = session_id_safe_form(session_id);
  std::string name = safe;
  fs::path folder = sessions_dir / name;
  std::error_code ec;
  const auto make_private_folder = [&ec](const fs::path& path) {
    // mkdir creates the folder or fails in one step, so of two callers racing for a name only one
    // succeeds. The loser sees file_exists and not a folder it could take for its own.
    if (::mkdir(path.c_str(), static_cast<mode_t>(infra::kPrivateDirMode)) == 0) return true;
    ec = std::error_code(errno, std::generic_category());
    return false;
  };
  // For the id "a:b" this tries "a_b", "2_a_b", "3_a_b" and so on. symlink_status does not follow
  // links, so a dangling link also counts as a taken name.
  for (int n = 2; fs::exists(fs::symlink_status(folder, ec)) || !make_private_folder(folder); ++n) {
    // A taken name leads to the next number. Other errors would come back for later names too, so
    // they end the search.
    if (ec && ec != std::errc::file_exists) return std::unexpected(ec.message());
    name = fmt::format("{}_{}", n, safe);
    // The prefix counts towards the limit: a 253-byte safe form with "2_" has 255 bytes and fits,
    // one of 254 bytes does not.
    if (name.size() > kMaxSessionFolderNameBytes) {
      return std::unexpected(fmt::format("session_id is too long: the folder name {} is taken", safe));
    }
    folder = sessions_dir / name;
  }

  // Read once, so that Created and Last Updated in a new header are identical.
  std::string now_text = chat_markdown_timestamp_now();
  std::string header = build_chat_markdown_header(title.value_or(kDefaultChatMarkdownTitle), session_id,
                                                  std::nullopt, now_text, now_text);
  if (auto written = infra::write_file_atomic(folder / kChatMarkdownFileName, header); !written) {
    // Left behind, the empty folder would push the next try to another name.
    fs::remove(folder, ec);
    return std::unexpected(written.error());
  }
  // Done only after chat.md records the id. Until then, examining a folder "a_b" made for "a:b"
  // would name "a_b" as its owner.
  remember_session_folders(sessions_dir, id_forms(session_id).trimmed, {folder});
  infra::log_args("INFO", "[session] Created session folder (session={})", infra::hash_identifier(session_id));
  return ResolvedSessionFolder{folder, name, std::nullopt};
}

std::string build_chat_markdown_header(std::string_view title, std::string_view session_id,
                                       std::optional<std::string_view> loaded_skills_label,
                                       std::string_view created_at_text, std::string_view updated_at_text) {
  // Writes the trimmed id and not its safe form, since that line is what tells "a:b" from "a/b"
  // when both map to "a_b". session_id_from_chat_markdown searches for this exact label after a
  // newline.
  std::string header = fmt::format("# {}\n\nSession ID: {}\nCreated: {}\n", infra::trim_whitespace(title),
                                   infra::trim_whitespace(session_id), infra::trim_whitespace(created_at_text));
  if (loaded_skills_label) {
    std::string_view label = infra::trim_whitespace(*loaded_skills_label);
    // A blank label is treated like a missing one, so no empty line entry is written.
    if (!label.empty()) header += fmt::format("Loaded Skills: {}\n", label);
  }
  header += fmt::format("Last Updated: {}\n\n---\n\n", infra::trim_whitespace(updated_at_text));
  return header;
}

std::string chat_markdown_timestamp_now() {
  std::time_t seconds = std::chrono::system_clock::to_time_t(infra::now());
  std::tm local{};
  // Fills the caller's own tm, where localtime would share one static result between threads.
  localtime_r(&seconds, &local);
  char buffer[32];
  // The length excludes the terminator: a four-digit year gives 19 characters, well within the
  // buffer. Text that did not fit would give length 0 and an empty string.
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, length);
}

}  // namespace ostrel::runtime
