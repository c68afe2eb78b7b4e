#pragma once
// The answer of a command that only says whether it did what was asked (a
// delete): {"ok": true} or {"ok": false}.
#include "infra/records/record.hpp"

namespace ostrel::app {

struct OkAnswer {
  bool ok = false;

  static constexpr infra::RecordForm form{.name = "OkAnswer"};
  static void describe(auto& f, auto& r) { f.required("ok", r.ok); }
};

}  // namespace ostrel::app
