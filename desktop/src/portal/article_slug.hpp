#pragma once

#include "core/command_error.hpp"

#include <string_view>

namespace qv::portal {

// An article identifier: not empty, and only ASCII letters, ASCII digits and "-".
bool is_article_slug(std::string_view slug);

// Refuses any other identifier with the "invalid_session" error, before a request is built from
// it; standard error gets "identifiant d'article refusé: {slug}".
Result<void> check_article_slug(std::string_view slug);

} // namespace qv::portal
