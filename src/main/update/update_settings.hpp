#pragma once
// Where updates come from: the manifest URL of the current region (its
// download host is a deployment value of the region table), the public key
// that every package must be signed with, and the installed program.
//
// The key comes from OSTREL_UPDATE_PUBLIC_KEY, else from "pubkey" in
// `updater.json` in the resource folder: the base64 text of a minisign public
// key file. Without a key no update is ever downloaded.
#include <expected>
#include <string>

#include "infra/config/service_regions.hpp"
#include "shell/updater.hpp"

namespace ostrel::main {

// The region's manifest template with "{{target}}-{{arch}}" replaced by the
// platform key of this build; empty when the region has no download host.
std::string update_manifest_url(infra::AuthEnv region);

std::expected<shell::UpdaterConfig, std::string> updater_config_for_current_region();

}  // namespace ostrel::main
