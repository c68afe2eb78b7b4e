#pragma once
// The four service regions, their endpoint records and the process-wide
// current region.
//
// Host names are deployment values: they come from `regions.json` in the
// resource folder, and each can be overridden by the environment variable
// OSTREL_REGION_<REGION>_<KEY> (for example OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN),
// REGION being US, CN, EU or STAGE and KEY a key of the file in upper case.
// A field nobody configured is the empty text; callers treat an empty address
// as "service not configured".
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::infra {

enum class AuthEnv { stage, cn, us, eu };

// "stage", "cn", "us", "eu".
std::string_view auth_env_name(AuthEnv env);

// Strict: exactly "cn", "us", "eu" or "stage".
std::optional<AuthEnv> parse_auth_env(std::string_view text);

struct EnvConfig {
  std::string account_service_domain;
  std::string ostrel_domain;
  std::string ostrel_service_domain;
  std::string open_domain;
  std::string open_service_domain;
  std::string connect_domain;
  std::string llm_base_url;
  std::string fallback_api_key;
  std::string image_host;
  std::string remote_config_url;
  std::string update_manifest_url;
  std::string auth_server_domain;
  std::string auth_client_id;
  std::string auth_client_secret;
  std::string tessmar_domain;
  std::string patent_web_host;  // host name of the product's own patent pages, no scheme
  // The public patent search site (its patent pages lie below "/patent/"),
  // the storage host of its figure images, and the user-content host whose
  // "/patentimages" paths serve figures too; bare host names.
  std::string patent_search_host;
  std::string patent_figure_storage_host;
  std::string patent_usercontent_host;
  // The parent domains of the maker's service hosts (its main spelling and
  // the second one); a host equal to one or under it is a trusted MCP gateway.
  std::string trusted_domain_quillop;
  std::string trusted_domain_korvanta;
};

// The record of one region. Built from the resource file (read once per
// resource folder) and the environment map; in production neither changes
// while the process runs, so the record is fixed. Look it up once per operation.
EnvConfig env_config(AuthEnv env);

// The region's `patent_web_host` alone (read per call, so tests can set it).
std::string patent_web_host(AuthEnv env);

// The domains remote document previews may be fetched from, comma-separated:
// OSTREL_REMOTE_PREVIEW_DOMAINS when set, else the region's
// `remote_preview_domains` (shipped empty: no host is allowed).
std::string remote_preview_domains(AuthEnv env);
// The three public patent hosts of the region, each read per call.
std::string patent_search_host(AuthEnv env);
std::string patent_figure_storage_host(AuthEnv env);
std::string patent_usercontent_host(AuthEnv env);

// What the interface receives for one region; never the client secret, the
// fallback credential, the image host or the update manifest template.
struct EnvConfigDto {
  std::string env;
  std::string account_service_domain;
  std::string ostrel_domain;
  std::string ostrel_service_domain;
  std::string open_domain;
  std::string open_service_domain;
  std::string connect_domain;
  std::string llm_base_url;
  std::string tessmar_domain;
  std::string remote_config_url;
  std::string auth_server_domain;
  std::string auth_client_id;

  static EnvConfigDto from_env(AuthEnv env);
  OrderedJson to_json() const;  // the twelve keys in declared order
};

// The region named by OSTREL_DESKTOP_REGION (trimmed, ASCII case ignored);
// us when unset, blank or unknown.
AuthEnv default_auth_env();

// The current region; first value default_auth_env().
AuthEnv get_current_env();
void set_current_env(AuthEnv env);

// IPC command bodies.
std::expected<EnvConfigDto, std::string> get_env_config_impl(std::string_view env);
std::string get_current_auth_env_impl();

}  // namespace ostrel::infra
