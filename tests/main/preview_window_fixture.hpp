/*
 * Drives the preview commands through the harness while a second thread plays the main thread.
 * SetUp ties the state, the host and an event sink to the harness and then starts that thread;
 * work a command posts runs there, so a test calls settle() before it looks at the host. What
 * reaches the opener comes back through a log file that opened() reads. TearDown stops the
 * executor and joins the thread.
 */
#pragma once
// The application's commands on the headless window layer, which records the
// windows it is asked to build; a recording program stands in for the system
// opener, and every event sent to the windows is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "command_harness.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"
#include "shell/window_host.hpp"

namespace ostrel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::DocumentPreviewState;
using shell::HeadlessWindowHost;

class PreviewWindowFixture : public ::testing::Test {
 protected:
  CommandHarness harness;
  std::shared_ptr<DocumentPreviewState> previews = std::make_shared<DocumentPreviewState>();
  shell::MainExecutor main;
  std::shared_ptr<HeadlessWindowHost> host = std::make_shared<HeadlessWindowHost>(main);
  std::thread main_thread;
  fs::path home = fs::canonical(harness.home.path());
  fs::path opener_log = home / "opener.log";
  std::vector<std::pair<std::string, std::string>> events;
  // Guards events: the callback appends under it, so a reader needs it as well while commands may
  // still send.
  std::mutex events_mutex;

  void SetUp() override {
    harness.app.states.manage(previews);
    harness.app.window_host = host;
    harness.app.windows.set_page_base("http://127.0.0.1:4444/");
    harness.app.events.attach_window([this](std::string_view name, const IpcJson& payload) {
      std::lock_guard lock(events_mutex);
      events.emplace_back(std::string(name), payload.dump());
    });
    host->add_window("main");
    host->set_monitors({shell::Monitor{.name = "screen",
                                       .width = 1920,
                                       .height = 1080,
                                       .work_area_width = 1920,
                                       .work_area_height = 1040,
                                       .scale_factor = 1.0}},
                       0);
    host->set_window_monitor("main", 0);
    fs::path opener = home / "opener.sh";
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable and run.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    harness.home.set_env("OSTREL_OPENER_PROGRAM", opener.string());
    harness.home.set_env("OPENER_LOG", opener_log.string());
    main_thread = std::thread([this] { main.run(); });
  }
  void TearDown() override {
    // run() has to return before the join can; a thread still joinable when destroyed would end
    // the process.
    main.stop();
    main_thread.join();
  }

  fs::path file(const std::string& name, std::string_view text = "%PDF-1.7") {
    fs::path path = home / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path sparse_file(const std::string& name, std::uint64_t size) {
    fs::path path = file(name, "");
    fs::resize_file(path, size);
    return path;
  }

  CommandResult open(IpcJson args) { return harness.call("open_document_preview", std::move(args)); }

  // Waits for the main thread to run what the command posted.
  void settle() {
    // The posted lambda refers to this local promise, so the wait must not be cut short. Called on
    // the main thread itself, it would never return.
    std::promise<void> done;
    main.post([&] { done.set_value(); });
    done.get_future().wait();
  }

  // Rereads the whole log every 10 ms until it has count lines or 20 s have passed. On a timeout
  // it returns the lines it has, so the caller checks the size; opened(0) returns after the first
  // read.
  std::vector<std::string> opened(std::size_t count) {
    auto give_up = std::chrono::steady_clock::now() + 20s;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < give_up) {
      lines.clear();
      std::ifstream in(opener_log);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }
};

}  // namespace ostrel::test
