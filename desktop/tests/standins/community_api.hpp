#pragma once

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "standins/standin_server.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::standins {

// One request as the stand-in received it.
struct ReceivedRequest {
    std::string method;
    std::string target; // path and query, as sent
    httplib::Headers headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
};

// What a path answers in place of its sample content.
struct CannedReply {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";
    // Announces the whole body, sends half of it, then closes the connection.
    bool cut_body = false;
};

// The community API, served from the sample content of a folder.
//
// Content paths: GET /articles, /articles/{slug} (counting a view unless "?view=0"; a draft only
// for the staff), /feed, /login-images, /welcome-image, /seasons/latest-winners?limit=N and
// /players/{uuid} (both refuse a request without a bearer token with 401), and the pictures under
// /content/images/. An unknown player gets a copy of the record named "fallback" in players.json,
// under the uuid asked for.
//
// Staff paths, for the members whose bearer token accounts.json gives (their rank is that of
// their record in players.json: "admin" or "host" is the staff, "host" a host): GET
// /articles/drafts, POST /articles (a draft "brouillon-N"), PUT and DELETE /articles/{slug}, POST
// /articles/{slug}/publication (a "brouillon-" draft gets a slug made from its title when it is
// published), POST /articles/images (PNG, JPEG, GIF or WebP bytes, at most 8 MiB; served after
// under /content/images/), GET /players/search?q=, POST /seasons/{n}/settings and POST
// /seasons/{n}/publication (moves the season's summary article between drafts and published);
// GET /admin/modpack for the hosts only.
//
// Administration paths, for the hosts only (see community_api_admin.cpp): the modpack draft kept
// in memory (GET /admin/modpack, /history, /updates; POST /updates/apply; PUT and DELETE
// /admin/modpack/mods/{id}[/audience|/update-channel]; PUT /admin/modpack/settings; GET
// /admin/minecraft-versions?snapshots=0|1; POST /admin/modpack/mods?filename=&audience= with a
// jar's bytes: 409 for a file name already in the draft, 413 over max_jar_upload, 400 for bytes
// that are not a ZIP), its configuration files (POST /admin/modpack/configs/batch, DELETE
// /admin/modpack/configs?path=), the publication (POST /admin/modpack/publish/prepare hands out the
// draft's manifest as "payload" and a "variants" object; POST /admin/modpack/publish checks every
// signature against the key of set_publisher_key, 400 for a bad one, 409 without a key or a
// preparation, then serves the envelope on GET /modpack), and GET and PUT /admin/servers and
// /admin/resourcepack, GET /admin/launcher and /admin/devices/signing-key. The pictures (staff):
// POST /login-images and /welcome-image (octet-stream picture bytes), DELETE /login-images/{id}
// (404 for an unknown one) and /welcome-image. Any other address under /admin/ is 404.
//
// Modpack paths, for anyone: GET /modpack (the release envelope; "?channel=beta" the beta one; 404
// while nothing is published on the channel) and GET /modpack/files/{sha256} (a jar's bytes, 404
// for an unknown digest). Envelopes are signed with the fixed test key of
// test-modpack-signing-seed.b64 in the content folder, whose public half the test builds carry as
// their manifest key (modpack_public_key() gives it too). No bearer
// token, or an unknown one, gets 401; a member without the rank gets 403 with an "error" text.
//
// Resource pack paths: GET /resourcepack (401 without a bearer token, 404 while no pack is
// published) answers {"url": "<base>/packs/"}; GET /packs/resourcepacks/quorvel.json (its "hash"
// and "size") and /packs/resourcepacks/quorvel.zip (its bytes) are for anyone.
//
// Launch paths, for any bearer token (401 without one): GET /servers (servers.json of the content
// folder), POST /devices (a JSON body with the texts "keyId", "name" and "publicKey"; 201, also
// for a key id registered before; 400 for another body) and POST /devices/{keyId}/cert (a
// certificate valid for an hour; 404 for a key id never registered). Tests script the faults
// with set_reply on these paths ("/devices/<key id>/cert" for one device's certificate).
class CommunityApiStandin {
  public:
    // Registers the routes on `server`, which must not be started yet. Throws std::runtime_error
    // when the content cannot be read.
    explicit CommunityApiStandin(StandinServer& server,
                                 const std::filesystem::path& content = sample_content_folder());
    CommunityApiStandin(const CommunityApiStandin&) = delete;
    CommunityApiStandin& operator=(const CommunityApiStandin&) = delete;

    // The French sample content kept beside this file.
    static std::filesystem::path sample_content_folder();

    // Knobs for tests, keyed by path without query. A canned reply replaces the sample content;
    // a delay holds back the status line (canned or sample) for that long.
    void set_reply(const std::string& path, CannedReply reply);
    void set_delay(const std::string& path, std::chrono::milliseconds delay);

    std::vector<ReceivedRequest> requests() const;

    // The sample content as loaded, for tests to compare against.
    const json& articles() const { return articles_; }
    const json& players() const { return players_; }

    // The bearer token of a member of accounts.json ("Orvane", staff; "Kessian", host; "Lunaria",
    // neither). Throws std::out_of_range for another name.
    std::string session_token(std::string_view username) const;
    // Makes `token` the community session of that player (the demo's signed-in player).
    void accept_session(std::string token, std::string uuid, std::string username);

    // What the staff paths hold now, copied under the lock.
    json drafts() const;
    json published() const;
    json season_settings() const; // {"<n>": settings}, as last stored
    std::optional<std::string> picture(std::string_view name) const;

    // The staff's modpack draft as it stands now.
    json modpack_view() const;
    // The standard Base64 of the public key that the publish route checks signatures against.
    void set_publisher_key(std::string public_key);
    // Stores a configuration file in the draft under `path` as it is, the way another of the
    // community's tools might have.
    void put_draft_config(std::string path, std::string content);
    // The envelope served on that channel, if any.
    std::optional<std::string> served_envelope(bool beta) const;
    // The largest jar the upload route takes (413 above).
    static constexpr std::size_t max_jar_upload = 64U * 1024U;

    // Standard Base64 of the public key that verifies the published envelopes.
    std::string modpack_public_key() const;
    // Signs the manifest's compact text and serves the envelope on that channel; returns the
    // envelope text as served.
    std::string publish_modpack(const json& manifest, bool beta);
    // Serves `bytes` under their SHA-256, which it returns.
    std::string add_mod_file(std::string bytes);
    // Serves `zip` as the community pack; returns its hash (SHA-1 in hexadecimal).
    std::string publish_resource_pack(std::string zip);

  private:
    enum class Method : std::uint8_t { get, post, put, delete_ };
    using Handler = void (CommunityApiStandin::*)(const httplib::Request&, httplib::Response&);
    void route(Method method, const char* pattern, Handler handler);

    enum class Role : std::uint8_t { staff, host };
    struct Member {
        std::string uuid;
        std::string username;
        bool staff = false;
        bool host = false;
    };
    // The member the request's bearer token names, if any.
    std::optional<Member> member_of(const httplib::Request& request) const;
    // The member when it has the role; otherwise the refusal is sent and nothing is returned.
    std::optional<Member> require(Role role, const httplib::Request& request,
                                  httplib::Response& response) const;

    void serve_articles(const httplib::Request& request, httplib::Response& response);
    void serve_article(const httplib::Request& request, httplib::Response& response);
    void serve_feed(const httplib::Request& request, httplib::Response& response);
    void serve_login_images(const httplib::Request& request, httplib::Response& response);
    void serve_welcome_image(const httplib::Request& request, httplib::Response& response);
    void serve_latest_winners(const httplib::Request& request, httplib::Response& response);
    void serve_player(const httplib::Request& request, httplib::Response& response);
    void serve_picture(const httplib::Request& request, httplib::Response& response);

    void serve_drafts(const httplib::Request& request, httplib::Response& response);
    void create_article(const httplib::Request& request, httplib::Response& response);
    void save_article(const httplib::Request& request, httplib::Response& response);
    void delete_article(const httplib::Request& request, httplib::Response& response);
    void publish_article(const httplib::Request& request, httplib::Response& response);
    void upload_picture(const httplib::Request& request, httplib::Response& response);
    void search_players(const httplib::Request& request, httplib::Response& response);
    void store_season_settings(const httplib::Request& request, httplib::Response& response);
    void publish_season(const httplib::Request& request, httplib::Response& response);
    void serve_modpack(const httplib::Request& request, httplib::Response& response);
    void serve_modpack_envelope(const httplib::Request& request, httplib::Response& response);
    void serve_mod_file(const httplib::Request& request, httplib::Response& response);
    void serve_resource_pack(const httplib::Request& request, httplib::Response& response);
    void serve_pack_description(const httplib::Request& request, httplib::Response& response);
    void serve_pack_zip(const httplib::Request& request, httplib::Response& response);
    void serve_servers(const httplib::Request& request, httplib::Response& response);
    void register_device(const httplib::Request& request, httplib::Response& response);
    void certify_device(const httplib::Request& request, httplib::Response& response);

    // Administration (community_api_admin.cpp).
    void route_administration();
    void serve_history(const httplib::Request& request, httplib::Response& response);
    void serve_mod_updates(const httplib::Request& request, httplib::Response& response);
    void apply_mod_updates(const httplib::Request& request, httplib::Response& response);
    void set_mod_member(const httplib::Request& request, httplib::Response& response);
    void remove_mod(const httplib::Request& request, httplib::Response& response);
    void upload_mod(const httplib::Request& request, httplib::Response& response);
    void serve_minecraft_versions(const httplib::Request& request, httplib::Response& response);
    void store_modpack_settings(const httplib::Request& request, httplib::Response& response);
    void store_configs(const httplib::Request& request, httplib::Response& response);
    void remove_config(const httplib::Request& request, httplib::Response& response);
    void prepare_publication(const httplib::Request& request, httplib::Response& response);
    void publish(const httplib::Request& request, httplib::Response& response);
    void serve_admin_servers(const httplib::Request& request, httplib::Response& response);
    void store_servers(const httplib::Request& request, httplib::Response& response);
    void serve_pack_setting(const httplib::Request& request, httplib::Response& response);
    void store_pack_setting(const httplib::Request& request, httplib::Response& response);
    void serve_launcher_history(const httplib::Request& request, httplib::Response& response);
    void serve_device_key(const httplib::Request& request, httplib::Response& response);
    void add_login_image(const httplib::Request& request, httplib::Response& response);
    void remove_login_image(const httplib::Request& request, httplib::Response& response);
    void store_welcome_image(const httplib::Request& request, httplib::Response& response);
    void remove_welcome_image(const httplib::Request& request, httplib::Response& response);
    void refuse_unknown_route(const httplib::Request& request, httplib::Response& response);

    // Under the lock: moves the article between the drafts and the published ones; its slug,
    // or nothing when there is no such article.
    std::optional<std::string> set_published_locked(const json::iterator& article, bool in_drafts,
                                                    bool published);
    std::string unique_slug_locked(const std::string& wanted) const;

    StandinServer& server_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> received_;
    std::map<std::string, CannedReply, std::less<>> replies_;
    std::map<std::string, std::chrono::milliseconds, std::less<>> delays_;

    json articles_; // whole published articles, views counted here
    json drafts_;
    json feed_;
    json login_images_;
    json welcome_image_;
    json latest_winners_;
    json players_;
    mutable std::mutex sessions_mutex_; // accounts_'s sessions, read outside mutex_
    json accounts_;
    json modpack_view_;
    json season_settings_ = json::object();
    std::uint32_t next_draft_ = 1;
    std::uint32_t next_picture_ = 1;
    std::map<std::string, std::string, std::less<>> pictures_; // "name.webp" to bytes
    Ed25519KeyPair modpack_key_;
    std::optional<std::string> release_envelope_;
    std::optional<std::string> beta_envelope_;
    std::map<std::string, std::string, std::less<>> mod_files_; // sha256 to bytes
    std::optional<std::string> pack_zip_;
    std::string pack_hash_;
    json servers_;
    json modpack_history_ = {{"entries", json::array()}};
    std::optional<std::string> publisher_key_;
    struct Prepared {
        std::string channel;
        std::string payload;
        json variants;
        json history_entry; // what the history gains once it is published
    };
    std::optional<Prepared> prepared_;
    json pack_setting_ = {{"mode", "auto"}, {"url", nullptr}};
    std::uint32_t next_login_image_ = 1;
    std::map<std::string, std::string, std::less<>> devices_; // key id to public key
};

} // namespace qv::standins
