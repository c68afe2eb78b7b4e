#pragma once
// What the skill-flow tests share: a temporary home whose skill folders hold
// the skills a test writes, a session whose folder is inside it, and the
// "chat:progress" items the flow emits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {

class SkillFlowTest : public ::testing::Test {
 protected:
  SkillFlowTest() {
    home.set_env("OSTREL_LOG_PROFILE", "debug");
    infra::reset_log_state_for_tests();
    session.id = "session-1";
    session.session_dir = home.path() / "session";
    std::filesystem::create_directories(session.session_dir);
    events.listen(std::string(app::chat_progress_event),
                  [this](const app::IpcJson& payload) { progress.push_back(payload); });
  }

  // A skill folder with a SKILL.md naming `name` (and `author` when given).
  std::filesystem::path write_skill(const std::filesystem::path& root, const std::string& name,
                                    const std::string& author = "") {
    auto dir = root / name;
    std::string front = "---\nname: " + name + "\n" + (author.empty() ? "" : "author: " + author + "\n") +
                        "description: test skill\n---\n# " + name + "\n";
    write_text(dir / "SKILL.md", front);
    return dir;
  }
  ~SkillFlowTest() override { infra::reset_log_state_for_tests(); }

  // The structured events of the log ({"event": ..., "fields": {...}}) named `name`.
  std::vector<infra::Json> logged_events(const std::string& name) const {
    std::vector<infra::Json> found;
    std::string log = read_text(home.user_data_root() / "app.log");
    std::size_t start = 0;
    while (start < log.size()) {
      auto end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      start = end + 1;
      auto at = line.find("[event] ");
      if (at == std::string::npos) continue;
      auto event = infra::json_parse(line.substr(at + 8));
      if (event && event->value("event", "") == name) found.push_back(*event);
    }
    return found;
  }

  // Official skills as system skills: hub skills need the hub store.
  std::filesystem::path official_root() const { return home.user_data_root() / ".system_skills"; }
  std::filesystem::path user_root() const { return home.user_data_root() / "skills"; }

  TempHome home;
  infra::EventEmitter events;
  chat::ChatApp app{events};
  runtime::SessionState session;
  std::vector<app::IpcJson> progress;
};

}  // namespace ostrel::test
