/*
 * Dispatches on the mode. Reading asks the sign-in source first and turns to the saved preferences
 * only when that gives no profile, while writing changes the preferences alone. A signed-in user
 * who sets a name is therefore still answered from the profile on the next read. Answers are JSON
 * objects, and failures come back as text in the `std::expected`.
 */
#include "chat/user/user_tool.hpp"

#include <fmt/core.h>

#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/records/record.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// The name is optional at this level because only "set" needs it; with "get" it is read but has no
// effect.
struct UserArgs {
  std::string mode;
  std::optional<std::string> name;

  static constexpr infra::RecordForm form{.name = "UserArgs", .positional = true, .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.optional("name", r.name);
  }
};

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The display name is the user name, else the email, else the mobile number, else an empty string.
// Presence decides, so a user name that is present but empty is still chosen.
Json signed_in_answer(const telemetry::AuthorizedUserProfile& profile) {
  const std::string display = profile.user_name ? *profile.user_name
                              : profile.email   ? *profile.email
                                                : profile.mobile_number.value_or("");
  return Json{{"name", display},
              {"email", nullable(profile.email)},
              {"mobile_number", nullable(profile.mobile_number)},
              {"message", fmt::format("Identified as: {}", display)}};
}

std::expected<Json, std::string> get_user(const SignedInProfileSource& signed_in_profile) {
  // An empty `std::function` tests false, so it is not called and the preferences answer instead.
  if (signed_in_profile)
    if (auto profile = signed_in_profile()) return signed_in_answer(*profile);
  auto preferences = runtime::load_user_preferences();
  if (!preferences) return std::unexpected(std::move(preferences.error()));
  if (!preferences->user_name) return Json{{"name", nullptr}, {"message", "No user name set yet"}};
  const auto& name = *preferences->user_name;
  return Json{{"name", name}, {"message", fmt::format("User name is set to: {}", name)}};
}

std::expected<Json, std::string> set_user(const std::optional<std::string>& name) {
  // Checked before the preferences are touched. Only a missing name is refused; an empty string is
  // passed on.
  if (!name) return std::unexpected(std::string("name is required for set mode"));
  // The one preferences writer: a file it cannot read is set aside beside
  // config.json before the save, so its other settings are not lost.
  auto saved = runtime::update_user_preferences([&](runtime::UserPreferences& preferences) -> std::expected<void, std::string> {
    preferences.user_name = *name;
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return Json{{"success", true}, {"message", fmt::format("User name saved as: {}", *name)}};
}

}  // namespace

std::expected<Json, std::string> tool_user(const Json& arguments, const SignedInProfileSource& signed_in_profile) {
  auto args = infra::read_json<UserArgs>(infra::OrderedJson(arguments));
  if (!args) return std::unexpected(std::move(args.error()));
  if (args->mode == "get") return get_user(signed_in_profile);
  if (args->mode == "set") return set_user(args->name);
  return std::unexpected(fmt::format("Unknown user mode: {}", args->mode));
}

// The handler passes no profile source, so the default argument of `tool_user` applies.
void register_user_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "user.json"}),
               [](const ToolCallContext& context) { return tool_user(context.call.input); },
               {.capability_label = "user_profile"});
}

}  // namespace ostrel::chat
