#pragma once
// A Python package index on 127.0.0.1 for the managed-runtime tests: "simple"
// index pages (PEP 503: one per project, links with their sha256 and the
// wheel's core metadata beside it, PEP 658) over small wheels the test
// describes, each a zip holding a module, METADATA, WHEEL, RECORD (and the
// console scripts' entry_points.txt when it has any). Point uv
// at `index_url()` (OSTREL_PIP_INDEX_URL); nothing leaves the machine.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/loopback_server.hpp"

namespace ostrel::test {

struct WheelSpec {
  std::string name;                       // as written in METADATA, e.g. "Tiny_Pkg"
  std::string version;                    // "1.0"
  std::string module;                     // the top-level module, e.g. "tiny_pkg"
  std::string source = "VALUE = 1\n";     // its text
  std::vector<std::string> requires_dist;  // "Requires-Dist:" lines
  // Commands the installer makes: name and "module:function".
  std::vector<std::pair<std::string, std::string>> console_scripts;
};

// The wheel's bytes and its file name.
struct BuiltWheel {
  std::string filename;
  std::string bytes;
  std::string metadata;  // its METADATA file
};
BuiltWheel build_wheel(const WheelSpec& spec);

// A source package (a zip archive "<name>-<version>.zip" with one top folder)
// and no wheel: installing it means building it, which runs its files.
struct SourceSpec {
  std::string name;
  std::string version;
  std::vector<std::pair<std::string, std::string>> files;  // path below the top folder, text
};

class PackageIndexDouble {
 public:
  PackageIndexDouble();
  // Served over HTTPS with that identity (index_url() is then "https://...").
  explicit PackageIndexDouble(const TlsIdentity& tls);
  // Serves the wheel under its project's page (several versions may share one).
  void add(const WheelSpec& spec);
  // Serves the source package as its project's only file.
  void add_source(const SourceSpec& spec);
  std::string index_url() const;  // ".../simple"
  // Requests for wheel files so far (their metadata files not counted).
  std::size_t wheel_downloads() const;
  // Wheel files answer this status from now on (0: served again); the pages
  // and the metadata stay, so a resolution succeeds and an install fails.
  void fail_wheel_downloads(int status);
  // Every answer waits this long first.
  void delay_answers(std::chrono::milliseconds delay);
  LoopbackServer& server() { return server_; }

 private:
  void publish_project(const std::string& project);
  struct Faults {
    std::atomic<int> wheel_status{0};
    std::atomic<long long> delay_ms{0};
  };
  void serve(const std::string& path, std::string body, std::string content_type, bool is_wheel);
  std::shared_ptr<Faults> faults_ = std::make_shared<Faults>();
  LoopbackServer server_;
  std::vector<std::pair<std::string, BuiltWheel>> wheels_;  // project, wheel
};

}  // namespace ostrel::test
