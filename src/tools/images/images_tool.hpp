#pragma once
// The images tool: "inspect" registers image sources as session image assets,
// "analyze" has the multimodal model describe at most three images, working
// through a fetched document's figures call after call by continuation id.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "runtime/session_store.hpp"

namespace ostrel::tools::images {

struct ImagesToolArgs {
  std::string action;
  std::vector<std::string> images;
  std::optional<std::string> mode;
  std::optional<std::string> instruction;
  std::optional<std::string> scope_kind;
  std::optional<std::string> selection_reason;
  std::optional<std::string> continuation_state_id;

  bool operator==(const ImagesToolArgs&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected images tool arguments",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.defaulted("images", r.images);
    f.optional("mode", r.mode);
    f.optional("instruction", r.instruction);
    f.optional("scope_kind", r.scope_kind);
    f.optional("selection_reason", r.selection_reason);
    f.optional("continuation_state_id", r.continuation_state_id);
  }
};

struct ImagesCall {
  // The live sessions: an analyze call takes the session's current image
  // assets and continuation states from there and hands its own back.
  runtime::SessionStore& store;
  std::string session_id;
  // The call's working state; the caller saves it after the call.
  runtime::ToolSessionState& session;
  const infra::Json& input;
  // Whether a local path the model names (links and ".." resolved) lies in
  // one of the session's readable folders; "inspect" reads raw paths only there.
  std::function<bool(const std::filesystem::path&)> local_path_readable;
  std::stop_token stop;
};

std::expected<infra::Json, std::string> tool_images(const ImagesCall& call);

}  // namespace ostrel::tools::images
