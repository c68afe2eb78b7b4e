#pragma once
// The patent identity behind a URL the web fetch tool fetches: the id the
// URL carries, completed from the newest patent search bundle of the session
// (downloads/quillop/search). It goes into the cached file's name and its
// sidecar.
#include <string_view>

#include "runtime/session_state.hpp"
#include "tools/web_fetch/web_fetch_naming.hpp"

namespace ostrel::tools::tool_web_fetch {

// Only a patent page has an id of its own ("patentId" of the link, else a
// patent number in the URL) and is looked up by URL key; the id is looked up
// first. A match gives its patent number and its id (else the URL's); no
// match gives the URL's id alone. Never fails: an unreadable bundle counts
// as none.
ResolvedPatentMeta resolve_fetch_patent_meta(const runtime::ToolSessionState& session, std::string_view url);

}  // namespace ostrel::tools::tool_web_fetch
