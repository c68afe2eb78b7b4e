#pragma once
// The records of the two sharing commands: the upload request and the file it
// answers (bytes in base64), and a received skill package to stage with the
// staged file it answers. Records only, so the interface's types are
// generated from them without linking the hub.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::hub {

struct PrepareSharedResourceUploadFileRequest {
  std::string share_type = "html";  // "html" or "skill"
  std::string session_id;
  std::string file_path;
  std::optional<std::string> base_dir;
  std::optional<std::vector<std::string>> base_dirs;

  static constexpr infra::RecordForm form{.name = "PrepareSharedResourceUploadFileRequest", .positional = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("share_type", r.share_type);
    f.defaulted("session_id", r.session_id);
    f.required("file_path", r.file_path);
    f.optional("base_dir", r.base_dir);
    f.optional("base_dirs", r.base_dirs);
  }
};

struct PreparedSharedResourceUploadFile {
  std::string filename;
  std::string content_type;
  std::uint64_t file_size = 0;
  std::string data_base64;

  static constexpr infra::RecordForm form{.name = "PreparedSharedResourceUploadFile"};
  static void describe(auto& f, auto& r) {
    f.required("filename", r.filename);
    f.required("content_type", r.content_type);
    f.required("file_size", r.file_size);
    f.required("data_base64", r.data_base64);
  }
};

struct StageSharedSkillPackageRequest {
  std::string share_code;
  std::string filename;
  std::string content_type;
  std::string data_base64;  // plain base64, or a data URL

  static constexpr infra::RecordForm form{.name = "StageSharedSkillPackageRequest", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("share_code", r.share_code);
    f.required("filename", r.filename);
    f.required("content_type", r.content_type);
    f.required("data_base64", r.data_base64);
  }
};

struct StagedSharedSkillPackage {
  std::string name;
  std::string path;
  std::uint64_t size = 0;

  static constexpr infra::RecordForm form{.name = "StagedSharedSkillPackage"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("path", r.path);
    f.required("size", r.size);
  }
};

}  // namespace ostrel::hub
