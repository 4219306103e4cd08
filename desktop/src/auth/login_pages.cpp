/*
 * Builds the community site's closing pages for a browser sign-in, using the base address from
 * service_address("community-site", ...). It maps each error kind to the reason word placed in the
 * error page's query.
 */
#include "auth/login_pages.hpp"

#include "build_config.hpp"
#include "core/service_address.hpp"

namespace qv::auth {

namespace {

std::string community_site_url() {
    return service_address("community-site", build::site_url);
}

} // namespace

std::string_view login_reason_word(CommandErrorKind kind) {
    switch (kind) {
    case CommandErrorKind::cancelled:
        return "cancelled";
    case CommandErrorKind::microsoft_auth_failed:
        return "microsoft";
    case CommandErrorKind::xbox_live_failed:
        return "xbox";
    case CommandErrorKind::xsts_failed:
        return "xsts";
    case CommandErrorKind::xsts_no_xbox_account:
        return "no_xbox_account";
    case CommandErrorKind::minecraft_auth_failed:
        return "minecraft";
    case CommandErrorKind::rate_limited:
        return "rate_limited";
    case CommandErrorKind::no_minecraft_profile:
        return "no_minecraft";
    case CommandErrorKind::network:
        return "network";
    // Kinds that have no word of their own on the sign-in error page share "unknown".
    case CommandErrorKind::refresh_failed:
    case CommandErrorKind::invalid_session:
    case CommandErrorKind::operation_failed:
        return "unknown";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "unknown";
}

std::string login_success_url() {
    return community_site_url() + "/login-success";
}

std::string login_error_url(CommandErrorKind kind) {
    std::string url = community_site_url() + "/login-error?reason=";
    url.append(login_reason_word(kind));
    return url;
}

} // namespace qv::auth
