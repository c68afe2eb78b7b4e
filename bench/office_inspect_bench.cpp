// The office tool's inspect run beside the office suite's conversion alone.
//
// The built program runs as an ordinary user ("nobody" when the bench runs
// as root) in a home of its own, at a Landlock ABI (the argument; 0 is the
// kernel's own), its model played by the model double. A first turn has the
// office tool build the end-to-end runs' files (`support/office_builders.hpp`):
// a small workbook with formulas (openpyxl, stored without values), a
// document and a deck. Then each round takes the three files in turn: a turn
// whose one step is `render_inspect` of the file (its span, from the tool's
// "executing" progress item to its completed one, by the core's stamps on
// them, as the interface sees it:
// the package checks, the walls, the suite's formula values and PDF, the
// page renders), then the floor, the same user's
// `soffice --headless --convert-to pdf` of the same file in a fresh profile
// (`floor_s`), then the same in a profile kept from round to round
// (`warm_s`, as the user's own profile would be). Each inspect's manifest
// must report pages rendered, and the workbook's values computed.
//
// Counters, per file (xlsx, docx, pptx): <type>_tool_s, <type>_floor_s,
// <type>_warm_s (medians), <type>_ratio (tool over floor, the medians), and
// <type>_pair_min / <type>_pair_max (the spread of the rounds' own ratios).
// Goal: the workbook's tool time at most 1.5 times its floor.
//
// Figures (15 shared cores, AMD EPYC, load 6-17, RelWithDebInfo, LibreOffice
// 7.4; main's runtime folder and this one alternated, three runs of five
// rounds each, at ABI 11 and 2; "before -> after", the runs' ratios of the
// medians, the rounds' own in brackets): workbook 2.07-2.18 (1.39-2.26) ->
// 0.44-0.50 (0.37-0.59), document 1.11-1.19 -> 0.40-0.44, deck 1.16-1.24 ->
// 0.40-0.46; the workbook's floor 0.92-1.05 s, its tool time 1.97-2.18 s ->
// 0.44-0.52 s. Before, a workbook's checks started the suite three times (a
// first start in a fresh profile asks for a restart, then one start for the
// values and one for the pages), and every start ran the graphics self-test
// of a new version (about 0.5 s, since a headless start never records the
// version it ran). The same seeded profile's bare conversion takes 0.23 s.
//   OSTREL_BENCH_ROUNDS          rounds (default 5)
//   OSTREL_BENCH_OFFICE_RUNTIME  the office runtime folder to measure (default
//                                the source tree's resources/office-runtime-oss)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "infra/process/process.hpp"
#include "support/bridge_chat.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/landlock_abis.hpp"
#include "support/llm_double.hpp"
#include "support/office_builders.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using namespace std::chrono_literals;
using bench::Clock;
using bench::median;
using nlohmann::json;

using test::OfficeArtifact;

std::size_t env_size(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

fs::path office_runtime() {
  if (const char* named = std::getenv("OSTREL_BENCH_OFFICE_RUNTIME"); named && *named) return named;
  return test::source_dir() / "resources/office-runtime-oss";
}

class OfficeSession {
 public:
  OfficeSession(int abi, uid_t user) : user_(user) {
    home_ = test::make_temp_dir("ostrel-office-bench-");
    fs::copy(test::build_dir() / "resources", home_ / "resources", fs::copy_options::recursive);
    std::string python = "/usr/bin/python3";
    if (const fs::path cached = test::source_dir() / ".cache/office-python/bin/python3"; fs::exists(cached))
      python = cached.string();
    std::map<std::string, std::string> env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model_.base_url()},
                                              {"LLM_API_KEY", "test-key"},
                                              {"LLM_CHAT_PROVIDER", "openai"},
                                              {"LLM_CHAT_MODEL", "gpt-test"},
                                              {"OSTREL_RESOURCE_DIR", (home_ / "resources").string()},
                                              {"OSTREL_DEV_SOURCE_DIR", ""},
                                              {"OSTREL_OFFICE_OSS_RUNTIME_DIR", office_runtime().string()},
                                              {"OSTREL_OFFICE_OSS_PYTHON", python}};
    if (abi > 0) env[test::landlock_abi_setting] = std::to_string(abi);
    app_ = std::make_unique<test::HeadlessApp>(test::HeadlessApp::Options{.home = home_, .extra_env = env, .user = user});
    client_ = std::make_unique<test::BridgeClient>(app_->port());
    client_->send_token(app_->token());
  }
  ~OfficeSession() {
    client_.reset();
    app_.reset();
    model_.release_stalls();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  void model_calls(const std::string& tool, const json& input, const std::string& id) {
    model_.enqueue(test::LlmRoute::openai_chat_completions, test::for_turn(test::model_calls(id, tool, input)));
  }
  void model_says(const std::string& text) {
    model_.enqueue(test::LlmRoute::openai_chat_completions, test::for_turn(test::model_says(text)));
  }

  // Runs one turn, approving what it asks; answers each tool call's span in seconds, by call id.
  std::map<std::string, double> turn(const std::string& request_id) {
    const json request{{"request", {{"request_id", request_id},
                                    {"session_id", "s-office"},
                                    {"permission_mode", "default_permissions"},
                                    {"messages", {{{"role", "user"}, {"content", "go"}}}}}}};
    auto started = client_->call("start_chat", request);
    if (!started.ok) throw std::runtime_error("start_chat: " + started.error);
    std::map<std::string, double> executing;
    std::map<std::string, double> spans;
    const auto until = Clock::now() + 300s;
    while (Clock::now() < until) {
      if (auto progress = client_->wait_event("chat:progress", 2ms)) {
        const auto& item = progress->payload.value("progress", infra::OrderedJson::object());
        if (item.value("type", "") != "tool") continue;
        const std::string id = item.value("toolCallId", "");
        const std::string status = item.value("status", "");
        const double at = item.value("timestamp", 0.0) / 1000.0;  // the core's clock, in ms
        if (status == "executing") {
          executing.try_emplace(id, at);
        } else if (status == "completed" || status == "failed") {
          if (auto found = executing.find(id); found != executing.end()) spans[id] = at - found->second;
        }
        continue;
      }
      if (auto question = client_->wait_event("chat:approval_required", 0ms)) {
        auto answered = client_->call("submit_approval_response",
                                      {{"requestId", request_id},
                                       {"toolCallId", question->payload.value("tool_call_id", "")},
                                       {"approved", true},
                                       {"rememberForSession", true}});
        if (!answered.ok) throw std::runtime_error("approval: " + answered.error);
      }
      if (auto done = client_->wait_event("chat:done", 0ms)) {
        if (done->payload.value("request_id", "") == request_id) return spans;
      }
    }
    throw std::runtime_error("the turn " + request_id + " did not end; stderr: " + app_->stderr_text());
  }

  // The file whose path ends with `tail` under the program's home.
  fs::path found(const std::string& tail) const {
    for (const auto& entry : fs::recursive_directory_iterator(app_->home()))
      if (entry.path().string().ends_with(tail)) return entry.path();
    throw std::runtime_error("no file ends with " + tail);
  }

  uid_t user() const { return user_; }

 private:
  uid_t user_;
  fs::path home_;
  test::LlmDouble model_;
  std::unique_ptr<test::HeadlessApp> app_;
  std::unique_ptr<test::BridgeClient> client_;
};

// The user's own `soffice --headless --convert-to pdf` of the file, in `profile`; seconds.
double convert_alone(const fs::path& file, const fs::path& folder, const fs::path& profile, uid_t user) {
  const fs::path out = folder / "out";
  fs::create_directories(out);
  test::hand_over(folder, user);
  infra::ProcessSpec spec{.program = "/usr/bin/soffice",
                          .arguments = {"--headless", "-env:UserInstallation=file://" + profile.string(),
                                        "--convert-to", "pdf", "--outdir", out.string(), file.string()},
                          .working_dir = folder,
                          .environment = {{"HOME", folder.string()}, {"PATH", "/usr/bin:/bin"}},
                          .timeout = 120s};
  const auto start = Clock::now();
  auto ran = infra::run_process(test::run_as(user, std::move(spec)));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ran || ran->status.exit_code != 0 || !fs::exists(out / (file.stem().string() + ".pdf")))
    throw std::runtime_error("the conversion alone failed: " + (ran ? ran->stderr_text : ran.error()));
  fs::remove_all(out);
  return seconds;
}

void check_manifest(const OfficeSession& session, const OfficeArtifact& artifact) {
  const json manifest = json::parse(test::read_text(session.found("outputs/" + artifact.task + "/qa/inspect-manifest.json")));
  const json& qa = manifest["qa"];
  const bool rendered = qa["render"].value("status", "") == "rendered" && qa["render"].value("pages", 0) >= 1;
  const bool valued = artifact.type != "xlsx" || qa["formula_values"].value("status", "") == "computed";
  if (manifest.value("status", "") != "succeeded" || !rendered || !valued)
    throw std::runtime_error("the inspect of " + artifact.file + " did not render and compute: " + manifest.dump());
}

void BM_InspectBesideConversion(benchmark::State& state) {
  if (!fs::exists("/usr/bin/soffice") || !fs::exists("/usr/bin/pdftoppm")) {
    state.SkipWithError("LibreOffice and Poppler are not installed");
    return;
  }
  const auto abis = test::landlock_abis_to_test();
  const int abi = static_cast<int>(state.range(0));
  if (abis.empty() || (abi > 0 && std::ranges::find(abis, abi) == abis.end())) {
    state.SkipWithError("the kernel does not offer that Landlock ABI");
    return;
  }
  const std::size_t rounds = std::max<std::size_t>(1, env_size("OSTREL_BENCH_ROUNDS", 5));
  std::map<std::string, std::vector<double>> tool, floor, warm, pairs;
  for (auto _ : state) {
    try {
      OfficeSession session(abi, test::ordinary_user());
      for (const OfficeArtifact& artifact : test::office_artifacts()) {
        const std::string ws = "@session/outputs/" + artifact.task;
        session.model_calls("files", {{"action", "write"}, {"path_ref", ws + "/builder/build.py"},
                                      {"content", artifact.builder}},
                            "w-" + artifact.type);
        session.model_calls("office", {{"action", "run_builder"}, {"artifact_type", artifact.type},
                                       {"workspace_ref", ws}, {"builder_ref", ws + "/builder/build.py"}},
                            "b-" + artifact.type);
      }
      session.model_says("Built.");
      session.turn("r-build");
      const fs::path scratch = test::make_temp_dir("ostrel-office-floor-");
      test::hand_over(scratch, session.user());
      for (std::size_t round = 0; round < rounds; ++round) {
        for (const OfficeArtifact& artifact : test::office_artifacts()) {
          const std::string ws = "@session/outputs/" + artifact.task;
          const std::string id = "i-" + artifact.type + "-" + std::to_string(round);
          session.model_calls("office", {{"action", "render_inspect"}, {"artifact_type", artifact.type},
                                         {"workspace_ref", ws}, {"final_ref", ws + "/final/" + artifact.file}},
                              id);
          session.model_says("Checked.");
          const auto spans = session.turn("r-" + id);
          if (!spans.contains(id)) throw std::runtime_error("no span for " + id);
          check_manifest(session, artifact);
          const fs::path file = session.found("outputs/" + artifact.task + "/final/" + artifact.file);
          const fs::path fresh = scratch / ("fresh-" + id);
          const double alone = convert_alone(file, fresh, fresh / "profile", session.user());
          const fs::path kept = scratch / ("warm-" + artifact.type);
          const double warmed = convert_alone(file, kept, kept / "profile", session.user());
          tool[artifact.type].push_back(spans.at(id));
          floor[artifact.type].push_back(alone);
          warm[artifact.type].push_back(warmed);
          pairs[artifact.type].push_back(spans.at(id) / alone);
        }
      }
      std::error_code ec;
      fs::remove_all(scratch, ec);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
  }
  for (const OfficeArtifact& artifact : test::office_artifacts()) {
    const std::string& type = artifact.type;
    state.counters[type + "_tool_s"] = median(tool[type]);
    state.counters[type + "_floor_s"] = median(floor[type]);
    state.counters[type + "_warm_s"] = median(warm[type]);
    state.counters[type + "_ratio"] = median(tool[type]) / median(floor[type]);
    state.counters[type + "_pair_min"] = std::ranges::min(pairs[type]);
    state.counters[type + "_pair_max"] = std::ranges::max(pairs[type]);
  }
  state.counters["abi"] = abi > 0 ? abi : abis.front();
}
BENCHMARK(BM_InspectBesideConversion)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
