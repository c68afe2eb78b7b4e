/*
 * Connects the images tool to the chat layer: each call hands the session store, session state,
 * input and stop signal to tool_images, together with a check for local paths.
 */
#include "chat/images/images_tool.hpp"

#include "chat/images/images_step_context.hpp"

#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/readable_roots.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "tools/images/images_tool.hpp"

namespace ostrel::chat {

void register_images_tool(ToolHandlers& handlers) {
  auto run = [](const ToolCallContext& context) {
    // The roots are read anew for each call and copied into the path check, which therefore does
    // not depend on this local variable.
    auto roots = readable_result_roots(context.session);
    return tools::images::tool_images({
        .store = *context.manager.sessions,
        .session_id = std::string(context.session_id),
        .session = context.session,
        .input = context.call.input,
        .local_path_readable =
            [roots](const std::filesystem::path& path) { return resolve_within_readable_roots(path, roots).has_value(); },
        .stop = context.stop,
    });
  };
  handlers.add(builtin_tool_definition({.file = "images.json"}), run, {.step_context_hint = image_continuation_hint});
}

}  // namespace ostrel::chat
