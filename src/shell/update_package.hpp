#pragma once
// Installs an update package (a zip archive of the program's folder: the
// program and the files beside it) over the installed program.
//
// Every file is first written to a hidden ".<name>.update-<random>" file
// beside the one it replaces and synced; only when all are staged are they
// renamed over the old files, the program last. The old files are kept as
// hard links until every rename succeeded, so a failure at any point leaves
// the old program in place and runnable. Entries that are absolute, climb
// out with "..", or are symbolic links are refused before anything is written.
// Files of the installed folder that the package does not name are left alone.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::shell {

std::expected<void, std::string> install_update_package(std::string_view package,
                                                        const std::filesystem::path& install_dir,
                                                        std::string_view program_name);

}  // namespace ostrel::shell
