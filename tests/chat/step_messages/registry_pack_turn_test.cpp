// The registry pack as the model receives it in a real turn, with the skill
// "demo" installed in the user's skills folder and loaded in the session:
// every step carries its document, scripts and resources, and the context
// epoch a step's projection records reaches the packs after it and the
// session's runtime file. A skill loaded and then deleted keeps the text the
// load read, while its source shows as gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chat/skills/skills_tool.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/hashing.hpp"
#include "runtime/session_access.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

constexpr std::string_view demo_doc = "---\nname: demo\ndescription: Demo skill\n---\n# Demo\nRead the guide first.\n";

class RegistryPackInTurn : public test_support::TurnTest {
 protected:
  RegistryPackInTurn() {
    const auto dir = home.user_data_root() / "skills" / "demo";
    test::write_text(dir / "SKILL.md", std::string(demo_doc));
    test::write_text(dir / "references" / "guide.md", "the guide");
    test::write_text(dir / "scripts" / "run.py", "print('hi')");
    auto session = runtime::get_session_state(*manager.sessions, "s1").value();
    session.skills.loaded_skills.insert("demo");
    runtime::update_session_state(*manager.sessions, "s1", session);
    tool_handlers->insert_or_assign("lookup", [](const ToolCallContext&) -> std::expected<Json, std::string> {
      return Json{{"found", true}};
    });
  }

  // The "registry_v1" pack of each request the model got.
  std::vector<Json> packs() const {
    std::vector<Json> found;
    for (const auto& request : model_requests()) {
      const Json body = Json::parse(request.body);
      Json pack;
      for (const Json& message : body["messages"]) {
        if (message["role"] != "user" || !message["content"].is_string()) continue;
        // A user message joins its parts with line breaks; a payload is one compact line.
        std::istringstream lines(message["content"].get<std::string>());
        for (std::string line; std::getline(lines, line);) {
          const Json content = Json::parse(line, nullptr, false);
          if (content.is_object() && content.value("mode", "") == "registry_v1") pack = content;
        }
      }
      found.push_back(pack);
    }
    return found;
  }

  ToolRegistration registration{{{"lookup", "test tool lookup", Json{{"type", "object"}, {"properties", Json::object()}}}}};
};

TEST_F(RegistryPackInTurn, EveryStepCarriesTheLoadedSkillsDocumentScriptsAndResources) {
  answer("", {{"c1", "lookup", Json::object()}});
  answer("Done.");
  auto ran = run(request_saying("summarise it with the demo skill"));
  ASSERT_TRUE(ran) << ran.error();
  const std::vector<Json> sent = packs();
  ASSERT_EQ(sent.size(), 2u);
  for (const Json& pack : sent) {
    ASSERT_TRUE(pack.is_object()) << "each step has the layer";
    EXPECT_TRUE(pack["current_epoch_id"].is_null());
    const Json& skill = pack["skill_graph"]["loaded"].at(0);
    EXPECT_EQ(skill["source_state"], "available") << "the turn registered the installed skill's folder";
    EXPECT_EQ(skill["runnable_scripts"], Json::parse(R"([{"default_cwd_ref":"@skillws:demo","id":"run",)"
                                                     R"("runner":"python","script_ref":"@skillfs:demo/scripts/run.py"}])"));
    const Json& content = pack["skill_content_registry"]["entries"].at(0);
    EXPECT_EQ(content["content"], demo_doc);
    EXPECT_EQ(content["content_state"], "source_readable");
    std::vector<std::string> resources;
    for (const Json& resource : content["resources"]) resources.push_back(resource["resource_id"]);
    EXPECT_EQ(resources, (std::vector<std::string>{"demo:skill_md:SKILL.md", "demo:reference:guide.md",
                                                   "demo:script:run.py"}));
    EXPECT_EQ(pack.dump().find(home.user_data_root().string()), std::string::npos) << "no path reaches the model";
  }
  EXPECT_EQ(sent[0]["turn_skill_selection"]["selected"], Json::parse(R"([{"name":"demo"}])")) << "named by the user";
  EXPECT_EQ(sent[1]["turn_skill_selection"]["selected"], Json::array())
      << "the newest user message now holds only the lookup's result";
}

TEST_F(RegistryPackInTurn, TheEpochAStepsProjectionRecordsReachesLaterPacksAndTheSession) {
  app::ChatRequest request = request_saying("now");
  // Far more history than the model's window holds: the first step leaves the oldest turn out.
  request.messages = {{"user", test::repeat("old words ", 40000), {}}, {"assistant", "noted", {}}, {"user", "now", {}}};
  answer("", {{"c1", "lookup", Json::object()}});
  answer("Done.");
  auto ran = run(request, "Req 7");
  ASSERT_TRUE(ran) << ran.error();
  const std::vector<Json> sent = packs();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0]["current_epoch_id"].is_null()) << "recorded after the first step's messages were made";
  EXPECT_EQ(sent[1]["current_epoch_id"], "ctx-req-7-step1");
  const auto runtime_file = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "session.runtime.json";
  EXPECT_EQ(Json::parse(test::read_text(runtime_file))["context_checkpoint"]["current_epoch_id"], "ctx-req-7-step1");
}

TEST_F(RegistryPackInTurn, ASkillLoadedAndThenDeletedKeepsTheTextTheLoadReadWhileItsSourceIsUnresolved) {
  auto definition = tools::tool_definition_from_json_text(
      test::read_text(test::source_dir() / "tests" / "chat" / "skills" / "skills_tool_fixture" / "skills.json"));
  ASSERT_TRUE(definition);
  register_skills_tool(*tool_handlers, *definition);
  answer("", {{"c1", "skills", Json{{"action", "load"}, {"name", "demo"}}}});
  answer("Loaded.");
  auto loaded = run(request_saying("load the demo skill"));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(packs().back()["turn_skill_selection"]["selected"], Json::parse(R"([{"name":"demo"}])"))
      << "the step after the load is about the skill its call and result name";

  std::filesystem::remove_all(home.user_data_root() / "skills" / "demo");
  answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
  answer("Done.");
  auto ran = run(request_saying("go on"), "r2");
  ASSERT_TRUE(ran) << ran.error();

  const Json pack = packs().back();
  ASSERT_TRUE(pack.is_object());
  const Json& record = pack["loaded_skill_records"]["entries"].at(0);
  EXPECT_EQ(record["source_state"], "unresolved") << "the turn dropped the deleted folder's handle";
  EXPECT_EQ(record["resource_count"], 0);
  EXPECT_EQ(record["content_state"], "loaded");
  EXPECT_EQ(record["content_sha256"], infra::sha256_hex(demo_doc));
  const Json& skill = pack["skill_graph"]["loaded"].at(0);
  EXPECT_EQ(skill["source_state"], "unresolved");
  EXPECT_TRUE(skill.value("runnable_scripts", Json::array()).empty());
  EXPECT_EQ(skill["workspace"], Json::parse(R"({"state":"unresolved"})"));
  // The session still holds the document the load read, and the model keeps it.
  const Json& content = pack["skill_content_registry"]["entries"].at(0);
  EXPECT_EQ(content["content"], demo_doc);
  EXPECT_EQ(content["content_state"], "loaded");
  EXPECT_EQ(content["content_sha256"], infra::sha256_hex(demo_doc));
  EXPECT_EQ(content["projection"], "skill_doc_full_text");
  EXPECT_EQ(content["projection_reason"], "loaded_skill_record");
  EXPECT_TRUE(content.value("resources", Json::array()).empty()) << "no inventory of a folder that is gone";
}

}  // namespace
}  // namespace ostrel::chat
