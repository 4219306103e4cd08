#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <string_view>

namespace qv::admin {

// The article editor's commands. Each needs a signed-in member ("invalid_session" otherwise, and
// nothing is sent); a slug that is not an article identifier is refused first, with the same
// error. The article is the editor's JSON, sent as it is; replies come back with their
// "/content/images/" pictures made absolute. Request failures are those of admin_request.

// The reply's "drafts" member (an empty array when there is none).
Result<json> get_article_drafts(const AuthConfig& config, SessionState& session);

Result<json> create_article(const AuthConfig& config, SessionState& session, const json& article);

Result<json> save_article(const AuthConfig& config, SessionState& session, std::string_view slug,
                          const json& article);

// The article's slug after the change, as a JSON text: the reply's "slug" when it is a text,
// else the given one; checked again (the change is already made when that check refuses it).
Result<json> set_article_published(const AuthConfig& config, SessionState& session,
                                   std::string_view slug, bool published);

// Null.
Result<json> delete_article(const AuthConfig& config, SessionState& session, std::string_view slug);

} // namespace qv::admin
