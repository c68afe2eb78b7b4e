#pragma once
// The files of a drop: a drag's URI list turned into local absolute paths.
#include <string>
#include <vector>

namespace ostrel::shell {

// The local files among `uris`, in order, as absolute paths: "file:" URIs
// without a host or with "localhost". Anything else (web links, files on other
// hosts, URIs that do not decode to a path) is left out.
std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris);

}  // namespace ostrel::shell
