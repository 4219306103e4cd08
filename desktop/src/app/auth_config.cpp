#include "app/auth_config.hpp"

#include "build_config.hpp"
#include "core/fatal.hpp"
#include "core/text.hpp"
#include "core/url.hpp"

#include <cstdio>

namespace qv::app {

namespace {

constexpr std::string_view client_id_missing_message =
    "MICROSOFT_CLIENT_ID n'est pas défini. En développement, copiez desktop/.env.example vers "
    "desktop/.env ; pour un launcher installé, définissez-le à la compilation. Voir le README.";

std::optional<std::string_view> non_empty(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string checked_api_url(const std::string& text) {
    const auto url = parse_url(text);
    if (!url) {
        config_missing_fatal("QUORVEL_API_URL invalide : « " + text + " ».");
    }
    if (url->scheme == "http") {
        config_missing_fatal("QUORVEL_API_URL doit être en https:// (« " + text +
                             " ») : le jeton Minecraft ne doit jamais circuler en clair.");
    }
    if (url->scheme != "https") {
        config_missing_fatal("QUORVEL_API_URL : schéma « " + url->scheme + " » non supporté.");
    }
    std::string_view stored = text;
    while (stored.ends_with('/')) {
        stored.remove_suffix(1);
    }
    return std::string(stored);
}

} // namespace

std::optional<std::string> env_setting(std::optional<std::string> runtime,
                                       std::optional<std::string_view> build_default) {
    std::string_view chosen;
    if (runtime) {
        chosen = *runtime;
    } else if (build_default) {
        chosen = *build_default;
    }
    const std::string_view trimmed = trim_white_space(chosen);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

void config_missing_fatal(std::string_view cause) {
    std::string line = "[config] ";
    line.append(cause).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    fatal("configuration Microsoft manquante");
}

std::uint16_t parse_redirect_port(const std::optional<std::string>& text) {
    if (!text) {
        return default_redirect_port;
    }
    std::string_view digits = *text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return default_redirect_port;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return default_redirect_port;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            return default_redirect_port;
        }
    }
    return static_cast<std::uint16_t>(value);
}

AuthConfigDefaults build_auth_config_defaults() {
    return {non_empty(build::default_microsoft_client_id), non_empty(build::default_api_url)};
}

AuthConfig build_auth_config(const EnvLookup& lookup, const AuthConfigDefaults& defaults) {
    AuthConfig config;
    std::optional<std::string> client_id =
        env_setting(lookup("MICROSOFT_CLIENT_ID"), defaults.client_id);
    if (!client_id) {
        config_missing_fatal(client_id_missing_message);
    }
    config.client_id = std::move(*client_id);
    config.redirect_port = parse_redirect_port(lookup("MICROSOFT_REDIRECT_PORT"));
    const std::string api_url = env_setting(lookup("QUORVEL_API_URL"), defaults.api_url)
                                    .value_or(std::string(local_api_url));
    config.api_base_url = checked_api_url(api_url);
    return config;
}

} // namespace qv::app
