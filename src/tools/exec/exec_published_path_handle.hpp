#pragma once
// One path handle an exec result publishes to the turn.
#include <string>

#include "infra/records/record.hpp"

namespace ostrel::tools {

struct ExecPublishedPathHandle {
  std::string handle;
  std::string path;
  bool readable = false;
  bool writable = false;
  std::string kind;  // the reported kind name, e.g. "tool_output"

  bool operator==(const ExecPublishedPathHandle&) const = default;

  static constexpr infra::RecordForm form = infra::stored_record_form("ExecPublishedPathHandle");
  static void describe(auto& f, auto& r) {
    f.required("handle", r.handle);
    f.required("path", r.path);
    f.required("readable", r.readable);
    f.required("writable", r.writable);
    f.required("kind", r.kind);
  }
};

}  // namespace ostrel::tools
