#pragma once
// What the session commands need of the desktop shell: its native file and
// folder pickers and the system program that opens files. The shell stand-in
// implements it; tests give scripted answers.
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::runtime {

enum class PickerSelectionMode { several_files, several_folders, one_file };

struct PickerFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots

  bool operator==(const PickerFilter&) const = default;
};

struct PickerDialog {
  std::string title;
  std::filesystem::path start_dir;
  std::optional<PickerFilter> filter;
  PickerSelectionMode mode = PickerSelectionMode::several_files;

  bool operator==(const PickerDialog&) const = default;
};

// A selection the dialog gave as a URL rather than a path.
struct DialogUrl {
  std::string text;

  bool operator==(const DialogUrl&) const = default;
};
using DialogSelection = std::variant<std::filesystem::path, DialogUrl>;

enum class PickerOutcome {
  cancelled,    // the user closed the dialog without choosing
  closed,       // the dialog ended without any answer
  unavailable,  // no dialog can be shown here (no display, no chooser program): `reason` says why
  selected,
};

struct PickerAnswer {
  PickerOutcome outcome = PickerOutcome::closed;
  std::vector<DialogSelection> selections;
  std::string reason{};  // of `unavailable`
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Shows the dialog and waits for its answer on the calling thread (each
  // picker command runs on a thread of its own). A stop request answers
  // `closed`; a shell with no way to ask answers `unavailable`.
  virtual PickerAnswer show_picker(const PickerDialog& dialog, std::stop_token stop) = 0;

  // Starts the system's opener for the file or folder and returns at once.
  // Fails with the system's error text when the program cannot be started.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;

  // Shows the item in the file manager (on Linux: opens its folder).
  virtual std::expected<void, std::string> reveal_path(const std::filesystem::path& path) = 0;
};

}  // namespace ostrel::runtime
