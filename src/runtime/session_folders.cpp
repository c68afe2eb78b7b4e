#include "runtime/session_folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/stored_chat_session.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

bool is_valid_utf8(std::string_view text) { return infra::utf8_sanitize(text) == text; }

bool ends_with_underscore_and(std::string_view name, std::string_view tail) {
  return name.size() > tail.size() && name.ends_with(tail) && name[name.size() - tail.size() - 1] == '_';
}

}  // namespace

std::expected<void, std::string> ensure_no_nul(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("{} must not contain a NUL character", what));
  }
  return {};
}

std::string session_id_safe_form(std::string_view session_id) {
  std::string safe(infra::trim_whitespace(session_id));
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

namespace {

// The two forms of an id that folder names are compared with, computed once per id.
struct IdForms {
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
  if (folder_name == forms.trimmed || folder_name == forms.safe) {
    kind = SessionDirMatch::exact;
  } else if (ends_with_underscore_and(folder_name, forms.trimmed) || ends_with_underscore_and(folder_name, forms.safe)) {
    kind = SessionDirMatch::suffix;
  }
  if (kind != SessionDirMatch::none && !is_valid_utf8(folder_name)) return SessionDirMatch::none;
  return kind;
}

// The last component of a path as a view into it (listed paths never end in "/").
std::string_view file_name_view(const fs::path& path) {
  std::string_view native = path.native();
  auto slash = native.rfind('/');
  return slash == std::string_view::npos ? native : native.substr(slash + 1);
}

bool belongs_to(const fs::path& folder, std::string_view session_id, const IdForms& forms) {
  switch (match_kind(file_name_view(folder), forms)) {
    case SessionDirMatch::none:
      return false;
    case SessionDirMatch::exact:
      return true;
    case SessionDirMatch::suffix: {
      auto chat = read_stored_chat_session(folder / kChatSessionFileName);
      return chat && infra::trim_whitespace(chat->id) == infra::trim_whitespace(session_id);
    }
  }
  return false;
}

}  // namespace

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
    std::error_code type_ec;
    if (it->is_directory(type_ec)) found.push_back(it->path());
  }
  if (ec) return std::unexpected(ec.message());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<fs::path> session_folders_by_id_in_listing(const std::vector<fs::path>& subdirectories,
                                                       std::string_view session_id) {
  std::vector<fs::path> found;
  IdForms forms = id_forms(session_id);
  if (!forms.usable) return found;
  for (const auto& folder : subdirectories) {
    if (belongs_to(folder, session_id, forms)) found.push_back(folder);
  }
  return found;
}

std::expected<std::vector<fs::path>, std::string> session_folders_by_id_in_dir(const fs::path& dir,
                                                                               std::string_view session_id) {
  if (auto ok = ensure_no_nul(session_id, "session_id"); !ok) return std::unexpected(ok.error());
  auto listing = list_subdirectories(dir);
  if (!listing) return std::unexpected(listing.error());
  return session_folders_by_id_in_listing(*listing, session_id);
}

Uint128 path_mtime_millis(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<Uint128>(st.st_mtim.tv_sec) * 1000 + static_cast<Uint128>(st.st_mtim.tv_nsec / 1000000);
}

SessionFolderRank session_folder_rank(const fs::path& folder) {
  SessionFolderRank rank;
  fs::path chat_file = folder / kChatSessionFileName;
  if (auto chat = read_stored_chat_session(chat_file)) rank.chat_updated_at = chat->updated_at;
  rank.chat_file_mtime_ms = path_mtime_millis(chat_file);
  rank.folder_mtime_ms = path_mtime_millis(folder);
  std::string name = folder.filename().string();
  if (is_valid_utf8(name)) rank.folder_name = std::move(name);
  return rank;
}

std::optional<fs::path> best_ranked_session_folder(const std::vector<fs::path>& folders) {
  std::optional<fs::path> best;
  SessionFolderRank best_rank;
  for (const auto& folder : folders) {
    SessionFolderRank rank = session_folder_rank(folder);
    if (!best || rank >= best_rank) {
      best = folder;
      best_rank = std::move(rank);
    }
  }
  return best;
}

std::expected<std::optional<fs::path>, std::string> select_canonical_session_folder(std::string_view session_id) {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  auto folders = session_folders_by_id_in_dir(*dir, session_id);
  if (!folders) return std::unexpected(folders.error());
  return best_ranked_session_folder(*folders);
}

std::expected<ResolvedSessionFolder, std::string> resolve_or_create_session_folder_in_dir(
    const fs::path& sessions_dir, std::string_view session_id, std::optional<std::string_view> title) {
  auto folders = session_folders_by_id_in_dir(sessions_dir, session_id);
  if (!folders) return std::unexpected(folders.error());
  if (auto best = best_ranked_session_folder(*folders)) {
    std::string name = best->filename().string();
    if (!is_valid_utf8(name)) name = std::string(session_id);
    return ResolvedSessionFolder{*best, std::move(name)};
  }

  if (auto made = infra::ensure_dir(sessions_dir); !made) return std::unexpected(made.error());
  std::string safe = session_id_safe_form(session_id);
  if (safe.empty()) return std::unexpected(std::string("session_id must not be empty"));
  if (safe == "." || safe == "..") {
    return std::unexpected(fmt::format("session_id must not be \"{}\": it cannot name a session folder", safe));
  }

  fs::path folder = sessions_dir / safe;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(folder, ec))) return ResolvedSessionFolder{folder, safe};
  if (!fs::create_directory(folder, ec) && ec) return std::unexpected(ec.message());

  std::string now_text = chat_markdown_timestamp_now();
  std::string header = build_chat_markdown_header(title.value_or(kDefaultChatMarkdownTitle), session_id,
                                                  std::nullopt, now_text, now_text);
  if (auto written = infra::write_file_atomic(folder / kChatMarkdownFileName, header); !written) {
    return std::unexpected(written.error());
  }
  infra::log_args("INFO", "[session] Created session folder (session={})", infra::hash_identifier(session_id));
  return ResolvedSessionFolder{folder, safe};
}

std::string build_chat_markdown_header(std::string_view title, std::string_view session_id,
                                       std::optional<std::string_view> loaded_skills_label,
                                       std::string_view created_at_text, std::string_view updated_at_text) {
  std::string header = fmt::format("# {}\n\nSession ID: {}\nCreated: {}\n", infra::trim_whitespace(title),
                                   infra::trim_whitespace(session_id), infra::trim_whitespace(created_at_text));
  if (loaded_skills_label) {
    std::string_view label = infra::trim_whitespace(*loaded_skills_label);
    if (!label.empty()) header += fmt::format("Loaded Skills: {}\n", label);
  }
  header += fmt::format("Last Updated: {}\n\n---\n\n", infra::trim_whitespace(updated_at_text));
  return header;
}

std::string chat_markdown_timestamp_now() {
  std::time_t seconds = std::chrono::system_clock::to_time_t(infra::now());
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[32];
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, length);
}

}  // namespace ostrel::runtime
