#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <optional>
#include <string_view>

namespace qv::portal {

// The published articles as listings, in the community API's order, each cover made loadable.
// The player's token goes with the request when someone is signed in.
Result<json> get_articles(const AuthConfig& config, SessionState& session);

// One whole article as the community API sends it, its "/content/images/" pictures made
// absolute. The view is counted unless `count_view` is false. A slug that is not an article
// identifier is refused before any request.
Result<json> get_article(const AuthConfig& config, SessionState& session, std::string_view slug,
                         std::optional<bool> count_view);

} // namespace qv::portal
