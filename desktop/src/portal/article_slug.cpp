#include "portal/article_slug.hpp"

#include <algorithm>
#include <string>

namespace qv::portal {

bool is_article_slug(std::string_view slug) {
    return !slug.empty() && std::ranges::all_of(slug, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

Result<void> check_article_slug(std::string_view slug) {
    if (!is_article_slug(slug)) {
        return tl::unexpected(
            invalid_session_error("identifiant d'article refusé: " + std::string(slug)));
    }
    return {};
}

} // namespace qv::portal
