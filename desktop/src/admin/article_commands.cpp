/*
 * Runs the article editor's commands against the community API. Each command that names an article
 * checks its slug with check_article_slug before anything is sent, then goes through
 * staff_request; the replies that carry article content pass through with_absolute_pictures, which
 * rewrites their content pictures against the API base on success only. Publication and deletion
 * reshape their replies into a slug text and a null.
 */
#include "admin/article_commands.hpp"

#include "admin/admin_request.hpp"
#include "portal/article_slug.hpp"
#include "portal/picture_addresses.hpp"
#include "portal/portal_request.hpp"

#include <string>
#include <utility>

namespace qv::admin {

namespace {

// The slug goes into the path unencoded; each caller checks it with check_article_slug first.
std::string article_path(std::string_view slug) {
    return "/articles/" + std::string(slug);
}

// The reply with its pictures made absolute.
Result<json> with_absolute_pictures(const AuthConfig& config, Result<json> reply) {
    // A failed reply is passed on untouched; only a successful one is rewritten.
    if (reply) {
        portal::absolutize_content_images(*reply, portal::api_base(config));
    }
    return reply;
}

} // namespace

Result<json> get_article_drafts(const AuthConfig& config, SessionState& session) {
    auto reply = staff_request(config, session, HttpMethod::get, "/articles/drafts");
    if (!reply) {
        return reply;
    }
    // Defaults to an empty array: a reply that is not an object, or one without "drafts", gives
    // []. A "drafts" member of any type is taken as it stands.
    json drafts = json::array();
    if (reply->is_object()) {
        if (const auto found = reply->find("drafts"); found != reply->end()) {
            drafts = std::move(*found);
        }
    }
    return with_absolute_pictures(config, std::move(drafts));
}

Result<json> create_article(const AuthConfig& config, SessionState& session, const json& article) {
    return with_absolute_pictures(config,
                                  staff_request(config, session, HttpMethod::post, "/articles", {},
                                                AdminBody::of_json(article)));
}

Result<json> save_article(const AuthConfig& config, SessionState& session, std::string_view slug,
                          const json& article) {
    // The slug is refused before the session is looked at, so a bad slug sends nothing.
    if (auto checked = portal::check_article_slug(slug); !checked) {
        return tl::unexpected(std::move(checked).error());
    }
    return with_absolute_pictures(config, staff_request(config, session, HttpMethod::put,
                                                        article_path(slug), {},
                                                        AdminBody::of_json(article)));
}

Result<json> set_article_published(const AuthConfig& config, SessionState& session,
                                   std::string_view slug, bool published) {
    if (auto checked = portal::check_article_slug(slug); !checked) {
        return tl::unexpected(std::move(checked).error());
    }
    // The body is {"published": true} or {"published": false}.
    auto reply =
        staff_request(config, session, HttpMethod::post, article_path(slug) + "/publication", {},
                      AdminBody::of_json({{"published", published}}));
    if (!reply) {
        return reply;
    }
    // The given slug stays unless the reply carries a string "slug": publishing "brouillon-1" with
    // a reply of {"slug": "mon-article"} returns "mon-article".
    std::string now(slug);
    if (reply->is_object()) {
        if (const auto found = reply->find("slug"); found != reply->end() && found->is_string()) {
            now = found->get<std::string>();
        }
    }
    // This second check runs after the server has already applied the change, so a refusal here
    // does not undo it.
    if (auto checked = portal::check_article_slug(now); !checked) {
        return tl::unexpected(std::move(checked).error());
    }
    return json(std::move(now));
}

Result<json> delete_article(const AuthConfig& config, SessionState& session,
                            std::string_view slug) {
    if (auto checked = portal::check_article_slug(slug); !checked) {
        return tl::unexpected(std::move(checked).error());
    }
    auto reply = staff_request(config, session, HttpMethod::delete_, article_path(slug));
    if (!reply) {
        return reply;
    }
    // The reply's content is discarded; success is reported as JSON null.
    return json(nullptr);
}

} // namespace qv::admin
