#include "infra/config/service_regions.hpp"

#include <fmt/core.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "infra/config/environment.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::infra {
namespace {

constexpr std::array<AuthEnv, 4> kAllRegions{AuthEnv::stage, AuthEnv::cn, AuthEnv::us, AuthEnv::eu};

// The deployment keys of one region in the resource file. URL bases lose a
// trailing "/" so that fixed paths can be appended.
struct DeploymentKey {
  const char* name;
  std::string EnvConfig::*field;
  bool is_url_base;
};

constexpr std::array<DeploymentKey, 17> kDeploymentKeys{{
    {"account_service_domain", &EnvConfig::account_service_domain, true},
    {"ostrel_domain", &EnvConfig::ostrel_domain, true},
    {"ostrel_service_domain", &EnvConfig::ostrel_service_domain, true},
    {"open_domain", &EnvConfig::open_domain, true},
    {"open_service_domain", &EnvConfig::open_service_domain, true},
    {"connect_domain", &EnvConfig::connect_domain, true},
    {"tessmar_domain", &EnvConfig::tessmar_domain, true},
    {"image_host", &EnvConfig::image_host, false},
    {"auth_server_domain", &EnvConfig::auth_server_domain, true},
    {"auth_client_id", &EnvConfig::auth_client_id, false},
    {"auth_client_secret", &EnvConfig::auth_client_secret, false},
    {"patent_web_host", &EnvConfig::patent_web_host, false},
    {"patent_search_host", &EnvConfig::patent_search_host, false},
    {"patent_figure_storage_host", &EnvConfig::patent_figure_storage_host, false},
    {"patent_usercontent_host", &EnvConfig::patent_usercontent_host, false},
    {"trusted_domain_quillop", &EnvConfig::trusted_domain_quillop, false},
    {"trusted_domain_korvanta", &EnvConfig::trusted_domain_korvanta, false},
}};
// Base of the release downloads; the remote configuration file and the update
// manifest hang below it.
constexpr const char* kDownloadDomainKey = "download_domain";

struct RegionFile {
  std::string resource_path;  // the file the values were read from
  Json regions = Json::object();
};

struct RegionFileCache {
  std::mutex mutex;
  std::optional<RegionFile> file;
};

RegionFileCache& region_file_cache() {
  static auto* cache = new RegionFileCache;
  return *cache;
}

RegionFile read_region_file(const std::string& path) {
  RegionFile result{path, Json::object()};
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;  // no file: every host unconfigured
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = json_parse(buffer.str());
  if (!parsed || !parsed->is_object()) {
    std::fprintf(stderr, "[config] Ignoring unreadable region table %s\n", path.c_str());
    return result;
  }
  result.regions = std::move(*parsed);
  return result;
}

// The region's object of the resource file (empty when absent).
Json region_file_values(AuthEnv env) {
  auto dir = resource_dir();
  std::string path = dir ? (*dir / "regions.json").string() : std::string();
  auto& cache = region_file_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.file || cache.file->resource_path != path) {
    cache.file = path.empty() ? RegionFile{} : read_region_file(path);
  }
  auto it = cache.file->regions.find(std::string(auth_env_name(env)));
  if (it == cache.file->regions.end() || !it->is_object()) return Json::object();
  return *it;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string deployment_value(AuthEnv env, const Json& file_values, std::string_view key, bool is_url_base) {
  std::string value;
  std::string variable = fmt::format("OSTREL_REGION_{}_{}", upper_ascii(auth_env_name(env)), upper_ascii(key));
  if (auto overridden = environment_value(variable)) {
    value = *overridden;
  } else if (auto it = file_values.find(std::string(key)); it != file_values.end() && it->is_string()) {
    value = it->get<std::string>();
  }
  if (is_url_base) {
    while (!value.empty() && value.back() == '/') value.pop_back();
  }
  return value;
}

std::string under_base(const std::string& base, std::string_view path) {
  return base.empty() ? std::string() : base + std::string(path);
}

struct CurrentEnv {
  std::mutex mutex;
  std::optional<AuthEnv> value;
};

CurrentEnv& current_env_store() {
  static auto* store = new CurrentEnv;
  return *store;
}

}  // namespace

std::string_view auth_env_name(AuthEnv env) {
  switch (env) {
    case AuthEnv::stage: return "stage";
    case AuthEnv::cn: return "cn";
    case AuthEnv::us: return "us";
    case AuthEnv::eu: return "eu";
  }
  return "us";
}

std::optional<AuthEnv> parse_auth_env(std::string_view text) {
  for (AuthEnv env : kAllRegions) {
    if (auth_env_name(env) == text) return env;
  }
  return std::nullopt;
}

EnvConfig env_config(AuthEnv env) {
  Json file_values = region_file_values(env);
  EnvConfig config;
  for (const auto& key : kDeploymentKeys) {
    config.*key.field = deployment_value(env, file_values, key.name, key.is_url_base);
  }
  // The staging sign-in server is the staging connect service.
  if (env == AuthEnv::stage) config.auth_server_domain = config.connect_domain;
  config.llm_base_url = under_base(config.tessmar_domain, "/desktop/llm/v1");
  config.fallback_api_key.clear();

  std::string downloads = deployment_value(env, file_values, kDownloadDomainKey, true);
  switch (env) {
    case AuthEnv::cn:
    case AuthEnv::stage:
      config.remote_config_url = under_base(downloads, "/config_file/remote_config_korvanta.json");
      config.update_manifest_url = under_base(downloads, "/{{target}}-{{arch}}/stable/latest.json");
      break;
    case AuthEnv::us:
      config.remote_config_url = under_base(downloads, "/config_file/remote_config_quillop.json");
      config.update_manifest_url = under_base(downloads, "/{{target}}-{{arch}}_en/stable/latest.json");
      break;
    case AuthEnv::eu:
      config.remote_config_url = under_base(downloads, "/config_file/remote_config_quillop.json");
      config.update_manifest_url = under_base(downloads, "/{{target}}-{{arch}}_eu/stable/latest.json");
      break;
  }
  return config;
}

std::string patent_web_host(AuthEnv env) {
  return deployment_value(env, region_file_values(env), "patent_web_host", false);
}

std::string remote_preview_domains(AuthEnv env) {
  if (auto value = environment_value("OSTREL_REMOTE_PREVIEW_DOMAINS")) return *value;
  return deployment_value(env, region_file_values(env), "remote_preview_domains", false);
}

std::string patent_search_host(AuthEnv env) {
  return deployment_value(env, region_file_values(env), "patent_search_host", false);
}

std::string patent_figure_storage_host(AuthEnv env) {
  return deployment_value(env, region_file_values(env), "patent_figure_storage_host", false);
}

std::string patent_usercontent_host(AuthEnv env) {
  return deployment_value(env, region_file_values(env), "patent_usercontent_host", false);
}

EnvConfigDto EnvConfigDto::from_env(AuthEnv env) {
  EnvConfig c = env_config(env);
  return EnvConfigDto{
      .env = std::string(auth_env_name(env)),
      .account_service_domain = c.account_service_domain,
      .ostrel_domain = c.ostrel_domain,
      .ostrel_service_domain = c.ostrel_service_domain,
      .open_domain = c.open_domain,
      .open_service_domain = c.open_service_domain,
      .connect_domain = c.connect_domain,
      .llm_base_url = c.llm_base_url,
      .tessmar_domain = c.tessmar_domain,
      .remote_config_url = c.remote_config_url,
      .auth_server_domain = c.auth_server_domain,
      .auth_client_id = c.auth_client_id,
  };
}

OrderedJson EnvConfigDto::to_json() const {
  OrderedJson out = OrderedJson::object();
  out["env"] = env;
  out["account_service_domain"] = account_service_domain;
  out["ostrel_domain"] = ostrel_domain;
  out["ostrel_service_domain"] = ostrel_service_domain;
  out["open_domain"] = open_domain;
  out["open_service_domain"] = open_service_domain;
  out["connect_domain"] = connect_domain;
  out["llm_base_url"] = llm_base_url;
  out["tessmar_domain"] = tessmar_domain;
  out["remote_config_url"] = remote_config_url;
  out["auth_server_domain"] = auth_server_domain;
  out["auth_client_id"] = auth_client_id;
  return out;
}

AuthEnv default_auth_env() {
  auto raw = environment_value("OSTREL_DESKTOP_REGION");
  if (!raw || utf8_sanitize(*raw) != *raw) return AuthEnv::us;
  std::string text = ascii_lowercase(trim_whitespace(*raw));
  return parse_auth_env(text).value_or(AuthEnv::us);
}

AuthEnv get_current_env() {
  auto& store = current_env_store();
  std::lock_guard lock(store.mutex);
  if (!store.value) store.value = default_auth_env();
  return *store.value;
}

void set_current_env(AuthEnv env) {
  auto& store = current_env_store();
  std::lock_guard lock(store.mutex);
  store.value = env;
}

std::expected<EnvConfigDto, std::string> get_env_config_impl(std::string_view env) {
  auto parsed = parse_auth_env(env);
  if (!parsed) return std::unexpected("Invalid auth env: " + std::string(env));
  return EnvConfigDto::from_env(*parsed);
}

std::string get_current_auth_env_impl() { return std::string(auth_env_name(get_current_env())); }

}  // namespace ostrel::infra
