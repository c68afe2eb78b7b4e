// Skill package export and preview against the archivers of the system. The
// skill: 1,000 files of 25 KiB (25 MiB), text that compresses about as well
// as source code, made once in a temporary home. Each iteration times our
// step and its anchor in turn, so load shifts hit both alike; the counters
// are medians and `ratio` is ours over the anchor.
//   export: export_user_skill against `zip -6 -r -q` of the same folder;
//           goal at most 1.3 times.
//   preview: preview_skill_package (staging, validation, removal) against
//           `unzip -q` of the same package into a fresh folder; goal at most
//           2 times.
//   install: install_skill_package of the same package (staging, two checks,
//           rename into place) against `unzip -q` of it; goal at most 2 times.
//   install call: the skills tool's install steps that do not wait on the
//           user (the preview before the install, the install, the load and
//           manifest checks after it) beside the registry's install alone;
//           `call_ratio` is the first over the second.
//   repair: a package with 63 stray root files repaired into a new package;
//           its time is reported (each scan reads at most 4096 bytes a file).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "chat/skills/skill_package_actions.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_package_install.hpp"
#include "skills/skill_package_repair.hpp"
#include "support/update_packages.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lines of words from a small vocabulary with numbers mixed in.
std::string file_text(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> words{"value", "return", "self", "data", "result", "import", "def ",
                                              "for", "in", "range", "(", ")", ":", "=", "+", "if", "else",
                                              "print", "path", "skill", "table", "row", "column", "\n    "};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += words[random() % words.size()];
    if (random() % 5 == 0) text += std::to_string(random() % 100000);
    text += ' ';
  }
  text.resize(size);
  return text;
}

void write_big_skill(const fs::path& dir) {
  ostrel::test::write_text(dir / "SKILL.md", "---\nname: big\ndescription: A skill of many files\n---\nBody\n");
  std::mt19937 random(7);
  for (int i = 0; i < 999; ++i) {
    const char* folder = i % 3 == 0 ? "scripts" : i % 3 == 1 ? "references" : "assets";
    ostrel::test::write_text(dir / folder / ("part" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt"),
                             file_text(random, 25 * 1024));
  }
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

void BM_ExportAgainstZip(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "big";
  write_big_skill(skill);
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) return state.SkipWithError("no skill manager");
  const fs::path anchor = home.path() / "anchor.zip";
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    auto start = Clock::now();
    auto exported = skills->export_user_skill("big");
    ours.push_back(elapsed_ms(start));
    if (!exported) return state.SkipWithError(exported.error().c_str());
    fs::remove(exported->package_path);
    fs::remove(anchor);
    start = Clock::now();
    if (run("cd '" + skill.parent_path().string() + "' && zip -6 -r -q '" + anchor.string() + "' big") != 0) {
      return state.SkipWithError("zip failed");
    }
    theirs.push_back(elapsed_ms(start));
  }
  state.counters["export_ms"] = median(ours);
  state.counters["zip_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
}

void BM_PreviewAgainstUnzip(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "big";
  write_big_skill(skill);
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) return state.SkipWithError("no skill manager");
  auto exported = skills->export_user_skill("big");
  if (!exported) return state.SkipWithError(exported.error().c_str());
  const fs::path package = exported->package_path;
  std::vector<double> ours;
  std::vector<double> theirs;
  int round = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto preview = skills->preview_skill_package(package, std::nullopt);
    ours.push_back(elapsed_ms(start));
    if (!preview) return state.SkipWithError(preview.error().c_str());
    const fs::path fresh = home.path() / ("unzipped-" + std::to_string(++round));
    start = Clock::now();
    if (run("unzip -q '" + package.string() + "' -d '" + fresh.string() + "'") != 0) {
      return state.SkipWithError("unzip failed");
    }
    theirs.push_back(elapsed_ms(start));
    fs::remove_all(fresh);
  }
  state.counters["preview_ms"] = median(ours);
  state.counters["unzip_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
}

void BM_InstallAgainstUnzip(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "big";
  write_big_skill(skill);
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) return state.SkipWithError("no skill manager");
  auto exported = skills->export_user_skill("big");
  if (!exported) return state.SkipWithError(exported.error().c_str());
  const fs::path package = exported->package_path;
  std::vector<double> ours;
  std::vector<double> theirs;
  int round = 0;
  for (auto _ : state) {
    const std::string target = "installed-" + std::to_string(++round);
    auto start = Clock::now();
    auto installed = skills->install_skill_package(package, target, false);
    ours.push_back(elapsed_ms(start));
    if (!installed) return state.SkipWithError(installed.error().c_str());
    const fs::path fresh = home.path() / ("unzipped-" + std::to_string(round));
    start = Clock::now();
    if (run("unzip -q '" + package.string() + "' -d '" + fresh.string() + "'") != 0) {
      return state.SkipWithError("unzip failed");
    }
    theirs.push_back(elapsed_ms(start));
    fs::remove_all(fresh);
    fs::remove_all(installed->path);
  }
  state.counters["install_ms"] = median(ours);
  state.counters["unzip_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
}

void BM_InstallCallAgainstRegistryInstall(benchmark::State& state) {
  ostrel::test::TempHome home;
  write_big_skill(home.user_data_root() / "skills" / "big");
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) return state.SkipWithError("no skill manager");
  auto exported = skills->export_user_skill("big");
  if (!exported) return state.SkipWithError(exported.error().c_str());
  const ostrel::chat::SkillInstallInputSource source{ostrel::chat::SkillInstallInputSource::Kind::package_file,
                                                     "@package", exported->package_path};
  std::vector<double> call;
  std::vector<double> registry;
  int round = 0;
  for (auto _ : state) {
    const std::string target = "call-" + std::to_string(++round);
    auto start = Clock::now();
    auto preview = ostrel::chat::preview_skill_install_source(*skills, source, target);
    auto installed = preview ? skills->install_skill_package(source.path, target, false)
                             : std::expected<ostrel::skills::InstalledSkillPackage, std::string>(
                                   std::unexpected(preview.error()));
    if (!installed) return state.SkipWithError(installed.error().c_str());
    if (!skills->load_skill(target) || !skills->load_skill_manifest_for_name(target))
      return state.SkipWithError("installed skill did not load");
    call.push_back(elapsed_ms(start));
    fs::remove_all(installed->path);

    const std::string plain = "plain-" + std::to_string(round);
    start = Clock::now();
    auto again = skills->install_skill_package(source.path, plain, false);
    registry.push_back(elapsed_ms(start));
    if (!again) return state.SkipWithError(again.error().c_str());
    fs::remove_all(again->path);
  }
  state.counters["call_ms"] = median(call);
  state.counters["registry_install_ms"] = median(registry);
  state.counters["call_ratio"] = median(call) / median(registry);
}

void BM_RepairSixtyThreeStrayRootFiles(benchmark::State& state) {
  ostrel::test::TempHome home;
  std::vector<ostrel::test::ZipEntry> entries{{"SKILL.md", "---\nname: stray\ndescription: d\n---\n"}};
  std::mt19937 random(11);
  for (int i = 0; i < 63; ++i) entries.push_back({"stray" + std::to_string(i), file_text(random, 64 * 1024)});
  const fs::path package = home.path() / "stray.skill";
  ostrel::test::write_text(package, ostrel::test::make_zip(entries));
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) return state.SkipWithError("no skill manager");
  std::vector<double> times;
  for (auto _ : state) {
    auto start = Clock::now();
    auto repaired = skills->repair_skill_package(package, std::nullopt);
    times.push_back(elapsed_ms(start));
    if (!repaired || repaired->changes.size() != 63) return state.SkipWithError("repair did not finish");
    fs::remove(*repaired->repaired_package_path);
  }
  state.counters["repair_ms"] = median(times);
}

BENCHMARK(BM_ExportAgainstZip)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewAgainstUnzip)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallAgainstUnzip)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallCallAgainstRegistryInstall)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairSixtyThreeStrayRootFiles)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
