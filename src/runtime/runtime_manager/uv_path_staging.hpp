#pragma once
// A private staging folder for files uv must read or write: uv is handed a
// copy of a file whose path holds a space. The folder, "ostrel-uv-<32 hex>",
// lies in the per-user temporary folder (`infra::user_temp_dir`, never loose
// in the shared /tmp); it is made on first use and removed with its content
// when the owner goes.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::runtime {

bool path_has_spaces(const std::filesystem::path& path);

class UvStagingDir {
 public:
  UvStagingDir();
  ~UvStagingDir();
  UvStagingDir(const UvStagingDir&) = delete;
  UvStagingDir& operator=(const UvStagingDir&) = delete;

  // A fresh file name in the folder (the folder made): "<32 hex><suffix>".
  std::expected<std::filesystem::path, std::string> alloc(std::string_view suffix);
  // The path itself when it holds no space, else a copy in the folder.
  std::expected<std::filesystem::path, std::string> stage(const std::filesystem::path& path);

  // Empty until the folder is made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::expected<std::filesystem::path, std::string> ensure_created();
  std::string name_;
  std::filesystem::path path_;
};

}  // namespace ostrel::runtime
