/*
 * Pins the JSON that describes a failed Python run, without starting a process. failed_run puts an
 * exit code, standard error and an optional printed value into a FailedRun, and payload() hands
 * these with fixed paths and arguments to build_python_run_error_payload. The tests compare the
 * outcome as a whole or member by member, which shows what a script's printed object may change
 * and what it may not. The last test calls promote_python_script_payload_fields directly on a
 * result of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/json_literal.hpp"
#include "tools/python/python_run_payload.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::j;

const Json default_next_actions = Json::array(
    {"Inspect error_code/message and decide whether the user must provide corrected inputs before retrying.",
     "If missing_inputs is present, ask the user for those inputs instead of rerunning immediately."});

struct FailedRun {
  PythonProbe probe{"/env/bin/python3", "3.11.2", fs::path("/env/bin/python3")};
  fs::path script = "/s/scripts/plot.py";
  fs::path cwd = "/s";
  std::vector<std::string> args{"--n", "3"};
  std::string script_ref = "@session/scripts/plot.py";
  std::string cwd_ref = "@session";
  PythonScriptRunOutput output;

  // The braces fill the builder's input by position, so the order here has to follow that type's
  // fields; 120 comes back as timeout_sec.
  Json payload() const {
    return build_python_run_error_payload({probe, script, cwd, args, script_ref, cwd_ref, 120, output});
  }
};

FailedRun failed_run(int exit_code, std::string stderr_text, std::optional<Json> stdout_json = std::nullopt) {
  FailedRun run;
  run.output.exit_code = exit_code;
  run.output.stderr_text = std::move(stderr_text);
  // Copied from the member, because the parameter has already been moved from.
  run.output.stderr_full = run.output.stderr_text;
  run.output.stdout_json = std::move(stdout_json);
  // Keeps text and value in agreement. Json(nullptr) is a present value and gives the text "null",
  // while nullopt leaves the text empty.
  if (run.output.stdout_json) run.output.stdout_text = run.output.stdout_json->dump();
  run.output.duration_ms = 42;
  return run;
}

TEST(PythonRunErrorPayload, ATracebackWithoutOutputGivesTheWholeDefaultPayload) {
  auto run = failed_run(1, "Traceback (most recent call last):\nValueError: bad\n");
  const std::string message =
      "PYTHON_RUN_NONZERO_EXIT: exit_code=1 script='/s/scripts/plot.py' "
      "stderr='Traceback (most recent call last):\nValueError: bad\n'";
  // Equality of the whole object also proves absence: a stdout_json or script_success member would
  // fail the test.
  Json expected = {{"success", false},
                   {"status", "failed"},
                   {"error_code", "PYTHON_RUN_NONZERO_EXIT"},
                   {"error", message},
                   {"message", message},
                   {"exit_code", 1},
                   {"command", "/env/bin/python3"},
                   {"version", "3.11.2"},
                   {"script", "/s/scripts/plot.py"},
                   {"cwd", "/s"},
                   {"args", Json::array({"--n", "3"})},
                   {"script_ref", "@session/scripts/plot.py"},
                   {"cwd_ref", "@session"},
                   {"timeout_sec", 120},
                   {"duration_ms", 42},
                   {"stdout", ""},
                   {"stderr", "Traceback (most recent call last):\nValueError: bad\n"},
                   {"retryable", false},
                   {"next_actions", default_next_actions}};
  EXPECT_EQ(run.payload(), expected);
}

TEST(PythonRunErrorPayload, TheScriptsObjectShapesThePayload) {
  struct Case {
    std::string name;
    int exit_code;
    std::optional<Json> stdout_json;
    Json expected_members;  // checked one by one; null means absent
  };
  const std::string default_1 = "PYTHON_RUN_NONZERO_EXIT: exit_code=1 script='/s/scripts/plot.py' stderr='oops'";
  // The exit code outranks the script's claim: with exit code 2 a printed "success": true moves to
  // script_success and success stays false. Text is trimmed where it fills another member, so the
  // error "  no data  " gives the message "no data", yet the script's own member keeps its blanks.
  // A message of blanks is passed over for error, which gets the default.
  const std::vector<Case> cases = {
      {"error code, message and missing inputs", 1,
       j(R"({"error_code": " INPUT_MISSING ", "message": "need x", "missing_inputs": ["x"]})"),
       {{"success", false},
        {"error_code", " INPUT_MISSING "},  // the promotion restores the script's own text
        {"message", "need x"},
        {"error", "need x"},
        {"missing_inputs", Json::array({"x"})},
        {"retryable", false},
        {"next_actions", default_next_actions}}},
      {"error text without a message", 1, j(R"({"error": "  no data  "})"),
       {{"error_code", "PYTHON_RUN_NONZERO_EXIT"}, {"message", "no data"}, {"error", "  no data  "}}},
      {"script success and status", 2, j(R"({"success": true, "status": "ok"})"),
       {{"success", false}, {"script_success", true}, {"status", "ok"}, {"exit_code", 2}}},
      {"blank message", 1, j(R"({"message": "   "})"), {{"error", default_1}, {"message", "   "}}},
      {"own retryable and next actions", 1, j(R"({"retryable": true, "next_actions": ["fix it"]})"),
       {{"retryable", true}, {"next_actions", Json::array({"fix it"})}}},
      {"a JSON array", 3, j(R"([1, 2])"),
       {{"stdout_json", Json::array({1, 2})},
        {"status", "failed"},
        {"error_code", "PYTHON_RUN_NONZERO_EXIT"},
        {"script_success", nullptr}}},
      {"a JSON null", 1, Json(nullptr), {{"stdout_json", nullptr}, {"message", default_1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto payload = failed_run(c.exit_code, "oops", c.stdout_json).payload();
    for (const auto& [key, value] : c.expected_members.items()) {
      // A printed null is a real value for stdout_json, so that key goes to the comparison, where
      // the "<absent>" fallback tells a missing member from a null one.
      if (value.is_null() && key != "stdout_json") {
        EXPECT_FALSE(payload.contains(key)) << key;
      } else {
        EXPECT_EQ(payload.value(key, Json("<absent>")), value) << key;
      }
    }
    if (c.stdout_json) {
      EXPECT_EQ(payload.at("stdout_json"), *c.stdout_json);
    }
  }
}

TEST(PythonRunErrorPayload, TheDefaultMessageHoldsTheStartAndTheEndOfStandardError) {
  // The excerpt in the message is 300 characters long: 5 go to the separator, 98 of the remaining
  // 295 to the start and 197 to the end. The stderr member still holds all 1000.
  const std::string stderr_text(1000, 'e');
  auto payload = failed_run(1, stderr_text).payload();
  EXPECT_EQ(payload.at("stderr"), stderr_text);
  EXPECT_EQ(payload.at("message"), "PYTHON_RUN_NONZERO_EXIT: exit_code=1 script='/s/scripts/plot.py' stderr='" +
                                       std::string(98, 'e') + "\n...\n" + std::string(197, 'e') + "'");
  EXPECT_EQ(payload.at("error"), payload.at("message"));
  EXPECT_FALSE(payload.contains("stdout_json"));
}

TEST(PromotePythonScriptPayloadFields, CopiesTheScriptsMembersOverTheResult) {
  Json result = j(R"({"success": true, "warnings": ["ours"], "stdout": "x"})");
  promote_python_script_payload_fields(
      result, j(R"({"success": false, "summary": "3 rows", "warnings": ["theirs"], "details": null,
                   "output_paths": {"chart": "/o/c.png"}, "private": 1})"));
  // The result's own success survives and the script's goes to script_success. Warnings are
  // replaced, not joined, a null such as details is copied, and the unlisted member private is
  // left out.
  EXPECT_EQ(result, j(R"({"success": true, "script_success": false, "summary": "3 rows", "warnings": ["theirs"],
                          "details": null, "output_paths": {"chart": "/o/c.png"}, "stdout": "x"})"));

  const Json before = result;
  for (const Json& not_object : {Json::array({1}), Json("text"), Json(nullptr)}) {
    promote_python_script_payload_fields(result, not_object);
    EXPECT_EQ(result, before);
  }
}

}  // namespace
}  // namespace ostrel::tools
