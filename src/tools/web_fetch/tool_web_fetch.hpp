#pragma once
// The web_fetch tool: save mode downloads a URL unchanged into a session
// file named by a writable path handle; markdown mode has a page turned into
// markdown, keeps it in the cache all sessions share (served from there ever
// after, without a request) and places a copy with its sidecar in the
// session's downloads folder, listed in the download index.
//
// Every request for the model's URL follows at most 10 redirects, http and
// https only, and reaches public addresses only (`infra/net/outbound_address.hpp`);
// the reader service's base URL is the user's own setting and is not checked.
// Bodies are bounded by `fetch_limits.hpp`; a stop of the chat request ends a
// transfer at once. A refusal or a body over a cap writes nothing; other
// failures keep what the steps before them wrote (a partial saved file, a
// cached page).
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools::tool_web_fetch {

struct FetchArgs {
  std::string url;
  std::optional<std::string> save_to_ref;  // null counts as absent

  static constexpr infra::RecordForm form{.name = "FetchArgs"};
  static void describe(auto& f, auto& r) {
    f.required("url", r.url);
    f.optional("save_to_ref", r.save_to_ref);
  }
};

inline constexpr std::string_view kDownloadUserAgent = "OstrelDesktop/1.0";
inline constexpr std::string_view kReaderUserAgent = "OstrelMervashAgent/1.0";

// The reader service's base URL (OSTREL_WEB_READER_BASE_URL, read per call,
// a final "/" added); none when unset or blank.
std::optional<std::string> reader_base_url();

std::expected<infra::Json, std::string> tool_web_fetch(const infra::Json& input,
                                                       const runtime::ToolSessionState& session,
                                                       std::stop_token stop = {});

std::expected<infra::Json, std::string> fetch_url_and_save(const runtime::ToolSessionState& session,
                                                           const std::string& url, const std::string& save_to_ref,
                                                           std::stop_token stop = {});

std::expected<infra::Json, std::string> fetch_url(const runtime::ToolSessionState& session, const std::string& url,
                                                  std::stop_token stop = {});

}  // namespace ostrel::tools::tool_web_fetch
