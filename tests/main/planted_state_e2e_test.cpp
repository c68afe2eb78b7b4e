// The records the core reads of its own at start-up, with things another
// process of the user planted among them, then the real executable as an
// ordinary user: a FIFO, a link to /dev/zero and a link to a file outside
// among the streamed-answer records and in place of the preferences, the
// scheduler's tasks, the exec registry, the request profile and the telemetry
// queue. The start finishes (the bridge answers), its memory stays small,
// nothing is read through a link, the one real record is settled, and the
// answer a refused record stood for is marked cut off without its words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kOutsideText = "TEXT-FROM-OUTSIDE-THE-DATA-FOLDER";
const std::string kKeptText = "the words that streamed before the kill";

OrderedJson answer_of(const std::string& request_id) {
  return {{"id", "a-" + request_id}, {"role", "assistant"}, {"content", ""}, {"requestId", request_id}};
}

// A chat as the page stores it while two requests run.
OrderedJson running_chat() {
  return {{"id", "s-planted"},
          {"title", "Planted"},
          {"createdAt", 1'700'000'000'000},
          {"updatedAt", 1'700'000'000'000},
          {"messages", json::array({{{"id", "u-1"}, {"role", "user"}, {"content", "go"}}, answer_of("r-kept"),
                                    answer_of("r-outside")})}};
}

std::string record_text(const std::string& request_id, const std::string& text) {
  return json{{"request_id", request_id}, {"session_id", "s-planted"}, {"text", text}}.dump();
}

TEST(PlantedStartupRecords, TheStartFinishesBoundedAndReadsNothingThroughALink) {
  const uid_t user = ordinary_user();
  TempHome home;
  const std::map<std::string, std::string> env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", "http://127.0.0.1:9"},
                                                  {"LLM_API_KEY", "test-key"},
                                                  {"LLM_CHAT_PROVIDER", "openai"},
                                                  {"LLM_CHAT_MODEL", "gpt-test"}};
  {
    HeadlessApp first(HeadlessApp::Options{.home = home.path(), .extra_env = env, .user = user});
    auto client = connect(first);
    auto saved = client->call("save_chat_session", {{"request", {{"session", running_chat()}}}});
    ASSERT_TRUE(saved.ok) << saved.error;
    client.reset();
    EXPECT_EQ(first.terminate(), 0);
  }

  // A file of the user's outside the data folder, readable by the program.
  const fs::path outside = make_temp_dir("ostrel-outside-");
  write_text(outside / "record.json", record_text("r-outside", kOutsideText));
  write_text(outside / "plain.txt", kOutsideText);
  ::chmod(outside.c_str(), 0755);
  hand_over(outside, user);

  const fs::path data = home.path() / "Documents/Ostrel";
  const fs::path records = data / ".state/streamed_answers";
  fs::create_directories(records);
  write_text(records / "kept.json", record_text("r-kept", kKeptText));
  ASSERT_EQ(::mkfifo((records / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", records / "zero.json");
  fs::create_symlink(outside / "record.json", records / "outside.json");
  // The other records the start reads, each replaced by one of the three.
  const auto plant_fifo = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  };
  const auto plant_link = [](const fs::path& path, const fs::path& target) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    fs::create_symlink(target, path);
  };
  plant_fifo(home.path() / ".ostrel/config.json");
  plant_fifo(data / "exec/processes.json");
  plant_fifo(data / "telemetry_queue.sqlite3");
  plant_link(home.path() / ".local/share/com.ostrel.desktop/scheduler/tasks.json", "/dev/zero");
  plant_link(data / ".state/.request-profile", outside / "plain.txt");
  plant_link(data / ".state/.usage", "/dev/zero");

  HeadlessApp again(HeadlessApp::Options{.home = home.path(), .extra_env = env, .user = user});
  auto client = connect(again);
  ASSERT_TRUE(client->call("get_running_requests", OrderedJson::object(), 30s).ok) << "the bridge answers";
  auto chat = client->call("get_chat_session", {{"sessionId", "s-planted"}});
  ASSERT_TRUE(chat.ok) << chat.error;
  EXPECT_EQ(chat.value.dump().find(kOutsideText), std::string::npos) << "nothing is read through a link";
  const OrderedJson& messages = chat.value["messages"];
  ASSERT_EQ(messages.size(), 3u) << chat.value.dump();
  EXPECT_EQ(messages[1].value("completionStatus", ""), "interrupted") << "the real record is settled";
  EXPECT_TRUE(messages[1].value("content", "").starts_with(kKeptText)) << messages[1].dump();
  // The answer a link stood for is left empty without a record: cut off, with nothing of the file outside.
  EXPECT_EQ(messages[2].value("completionStatus", ""), "interrupted") << messages[2].dump();
  EXPECT_EQ(messages[2].value("content", ""),
            "Error: The core stopped running this request before the answer was complete.");
  // What could not be read is gone from the records, the file outside stays as it was.
  EXPECT_TRUE(fs::is_empty(records)) << "left: " << fs::directory_iterator(records)->path();
  EXPECT_EQ(read_text(outside / "record.json"), record_text("r-outside", kOutsideText));

  const auto peak = peak_resident_bytes(again.pid());
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, 128ull << 20) << "no read of /dev/zero fills the memory";
  client.reset();
  EXPECT_EQ(again.terminate(), 0);
  fs::remove_all(outside);
}

}  // namespace
}  // namespace ostrel::test
