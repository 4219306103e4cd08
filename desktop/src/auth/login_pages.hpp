#pragma once

#include "core/command_error.hpp"

#include <string>
#include <string_view>

namespace qv::auth {

// The word that the community site's error page shows for a failed sign-in.
std::string_view login_reason_word(CommandErrorKind kind);

// The community site's page that ends a successful sign-in in the browser.
std::string login_success_url();

// The community site's page for a failed sign-in: "/login-error?reason={word}".
std::string login_error_url(CommandErrorKind kind);

} // namespace qv::auth
