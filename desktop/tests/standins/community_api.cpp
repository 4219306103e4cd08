#include "standins/community_api.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "standins/json_replies.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace qv::standins {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t largest_picture = 8U * 1024U * 1024U;
// The sample content's JSON documents: a few kilobytes each.
constexpr std::uint64_t largest_sample_document = 16U * 1024U * 1024U;
constexpr std::string_view last_change = "2025-11-21T12:00:00Z";

json load_json(const fs::path& file) {
    auto text = read_regular_file(file, largest_sample_document, LinkRule::follow);
    if (!text) {
        throw std::runtime_error("community API stand-in: cannot read " + file.string());
    }
    auto value = parse_json_strict(*text);
    if (!value) {
        throw std::runtime_error("community API stand-in: " + file.string() + ": " + value.error());
    }
    return std::move(*value);
}

std::map<std::string, std::string, std::less<>> load_pictures(const fs::path& folder) {
    std::map<std::string, std::string, std::less<>> pictures;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            auto bytes = read_regular_file(entry.path(), largest_picture, LinkRule::follow);
            if (!bytes) {
                throw std::runtime_error("community API stand-in: cannot read " +
                                         entry.path().string());
            }
            pictures.emplace(entry.path().filename().string(), std::move(*bytes));
        }
    }
    return pictures;
}

// A test key, public in the repository: test builds trust its public half, nothing else may.
Ed25519KeyPair load_signing_key(const fs::path& seed_file) {
    const auto text = read_regular_file(seed_file, max_state_file_bytes, LinkRule::follow);
    if (!text) {
        throw std::runtime_error("community API stand-in: cannot read " + seed_file.string());
    }
    auto seed = decode_base64(trim_white_space(*text));
    auto public_key = seed ? ed25519_public_key_of(*seed) : std::nullopt;
    if (!public_key) {
        throw std::runtime_error("community API stand-in: " + seed_file.string() +
                                 ": not the Base64 of a 32-byte Ed25519 seed");
    }
    return {.public_key = std::move(*public_key), .private_key = std::move(*seed)};
}

bool has_bearer(const httplib::Request& request) {
    return request.get_header_value("Authorization").starts_with("Bearer ");
}

// An article saved from the editor keeps its card's button and applications under "card"; lists
// show them at the top level of each entry, where the cards read them.
void lift_card(json& entry) {
    const auto card = entry.find("card");
    if (card == entry.end()) {
        return;
    }
    const json members = card->is_object() ? *card : json::object();
    entry.erase(card);
    for (const char* key : {"button", "applications"}) {
        entry[key] = members.value(key, json());
    }
}

// The keys of an article that its card needs, plus its last change, which the launcher skips.
json listing_of(const json& article) {
    json listing = json::object();
    for (const char* key : {"slug", "title", "date", "summary", "image", "season", "seasonInfo",
                            "button", "applications", "views", "updatedAt", "card"}) {
        if (article.contains(key)) {
            listing[key] = article[key];
        }
    }
    lift_card(listing);
    return listing;
}

// An article as the editor reads it: the sample articles carry their card's members at the top
// level only, and get the same members under "card".
json with_card(json article) {
    if (!article.contains("card")) {
        const json button = article.value("button", json());
        const json applications = article.value("applications", json());
        article["card"] = button.is_null() && applications.is_null()
                              ? json()
                              : json{{"button", button}, {"applications", applications}};
    }
    return article;
}

void send_canned(httplib::Response& response, const CannedReply& reply) {
    response.status = reply.status;
    if (!reply.cut_body) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    const std::string half = reply.body.substr(0, reply.body.size() / 2);
    response.set_content_provider(reply.body.size(), reply.content_type,
                                  [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset == 0 && !half.empty()) {
                                          sink.write(half.data(), half.size());
                                      }
                                      return false;
                                  });
}

// The "published" flag of a publication body; otherwise the refusal is sent.
std::optional<bool> published_flag(const httplib::Request& request, httplib::Response& response) {
    const auto body = json_object_body(request, response);
    if (!body) {
        return std::nullopt;
    }
    const auto found = body->find("published");
    if (found == body->end() || !found->is_boolean()) {
        send_error(response, 400, "Le champ « published » est attendu.");
        return std::nullopt;
    }
    return found->get<bool>();
}

std::optional<std::uint32_t> season_number(const std::string& text) {
    std::uint32_t number = 0;
    const auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (parsed != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// The picture's file extension from its first bytes, or nothing for another format.
std::optional<std::string_view> picture_extension(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
        return "png";
    }
    if (bytes.starts_with("\xff\xd8\xff")) {
        return "jpg";
    }
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
        return "gif";
    }
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return "webp";
    }
    return std::nullopt;
}

std::string_view picture_type(std::string_view name) {
    if (name.ends_with(".png")) {
        return "image/png";
    }
    if (name.ends_with(".jpg")) {
        return "image/jpeg";
    }
    if (name.ends_with(".gif")) {
        return "image/gif";
    }
    return "image/webp";
}

// The letters of a title as a slug: accented Latin letters without their accents, ASCII letters
// in lower case, digits, and one "-" for each run of anything else.
std::string slug_of(std::string_view title) {
    // U+00C0 to U+00FF, written as two bytes C3 80 to C3 BF; '-' for the signs among them.
    static constexpr std::string_view latin = "aaaaaaaceeeeiiiidnooooo-ouuuuyts"
                                              "aaaaaaaceeeeiiiidnooooo-ouuuuyty";
    std::string slug;
    bool separated = true;
    const auto add = [&slug, &separated](char letter) {
        if (letter == '-') {
            if (!separated) {
                slug += '-';
            }
            separated = true;
        } else {
            slug += letter;
            separated = false;
        }
    };
    for (std::size_t at = 0; at < title.size(); ++at) {
        const auto byte = static_cast<unsigned char>(title[at]);
        if (byte < 0x80 && std::isalnum(byte) != 0) {
            add(static_cast<char>(std::tolower(byte)));
        } else if (byte == 0xC3 && at + 1 < title.size()) {
            const auto next = static_cast<unsigned char>(title[at + 1]);
            add(next >= 0x80 && next <= 0xBF ? latin[next - 0x80] : '-');
            ++at;
        } else {
            add('-');
        }
    }
    while (slug.ends_with('-')) {
        slug.pop_back();
    }
    return slug;
}

// Sessions keep the Minecraft form of a UUID (32 digits, as the sign-in gives it), the records
// the dashed one.
bool same_uuid(std::string_view a, std::string_view b) {
    const auto plain = [](std::string_view uuid) {
        std::string digits;
        for (const char c : uuid) {
            if (c != '-') {
                digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        return digits;
    };
    return plain(a) == plain(b);
}

json::iterator find_by(json& list, std::string_view key, const json& wanted) {
    return std::ranges::find_if(list, [key, &wanted](const json& item) {
        const auto found = item.find(key);
        return found != item.end() && *found == wanted;
    });
}

} // namespace

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

fs::path CommunityApiStandin::sample_content_folder() {
    return fs::path(__FILE__).parent_path() / "content";
}

CommunityApiStandin::CommunityApiStandin(StandinServer& server, const fs::path& content)
    : server_(server), articles_(load_json(content / "articles.json").at("articles")),
      drafts_(load_json(content / "drafts.json").at("drafts")),
      feed_(load_json(content / "feed.json")),
      login_images_(load_json(content / "login-images.json")),
      welcome_image_(load_json(content / "welcome-image.json")),
      latest_winners_(load_json(content / "latest-winners.json")),
      players_(load_json(content / "players.json")),
      accounts_(load_json(content / "accounts.json")),
      modpack_view_(load_json(content / "modpack-view.json")),
      pictures_(load_pictures(content / "images")),
      modpack_key_(load_signing_key(content / "test-modpack-signing-seed.b64")),
      servers_(load_json(content / "servers.json")) {
    // The fixed paths come before the patterns that would take them as a slug or a uuid.
    route(Method::get, "/articles", &CommunityApiStandin::serve_articles);
    route(Method::get, "/articles/drafts", &CommunityApiStandin::serve_drafts);
    route(Method::get, R"(/articles/([^/]+))", &CommunityApiStandin::serve_article);
    route(Method::post, "/articles", &CommunityApiStandin::create_article);
    route(Method::post, "/articles/images", &CommunityApiStandin::upload_picture);
    route(Method::put, R"(/articles/([^/]+))", &CommunityApiStandin::save_article);
    route(Method::delete_, R"(/articles/([^/]+))", &CommunityApiStandin::delete_article);
    route(Method::post, R"(/articles/([^/]+)/publication)", &CommunityApiStandin::publish_article);
    route(Method::get, "/feed", &CommunityApiStandin::serve_feed);
    route(Method::get, "/login-images", &CommunityApiStandin::serve_login_images);
    route(Method::get, "/welcome-image", &CommunityApiStandin::serve_welcome_image);
    route(Method::get, "/seasons/latest-winners", &CommunityApiStandin::serve_latest_winners);
    route(Method::post, R"(/seasons/([^/]+)/settings)",
          &CommunityApiStandin::store_season_settings);
    route(Method::post, R"(/seasons/([^/]+)/publication)", &CommunityApiStandin::publish_season);
    route(Method::get, "/players/search", &CommunityApiStandin::search_players);
    route(Method::get, R"(/players/([^/]+))", &CommunityApiStandin::serve_player);
    route(Method::get, R"(/content/images/([^/]+))", &CommunityApiStandin::serve_picture);
    route(Method::get, "/admin/modpack", &CommunityApiStandin::serve_modpack);
    route(Method::get, "/modpack", &CommunityApiStandin::serve_modpack_envelope);
    route(Method::get, R"(/modpack/files/([^/]+))", &CommunityApiStandin::serve_mod_file);
    route(Method::get, "/resourcepack", &CommunityApiStandin::serve_resource_pack);
    route(Method::get, "/packs/resourcepacks/quorvel.json",
          &CommunityApiStandin::serve_pack_description);
    route(Method::get, "/packs/resourcepacks/quorvel.zip", &CommunityApiStandin::serve_pack_zip);
    route(Method::get, "/servers", &CommunityApiStandin::serve_servers);
    route(Method::post, "/devices", &CommunityApiStandin::register_device);
    route(Method::post, R"(/devices/([^/]+)/cert)", &CommunityApiStandin::certify_device);
    route_administration();
}

void CommunityApiStandin::route(Method method, const char* pattern, Handler handler) {
    auto serve = [this, handler](const httplib::Request& request, httplib::Response& response) {
        std::optional<CannedReply> canned;
        std::chrono::milliseconds delay{0};
        {
            std::scoped_lock lock(mutex_);
            received_.push_back({request.method, request.target, request.headers, request.body});
            if (const auto found = replies_.find(request.path); found != replies_.end()) {
                canned = found->second;
            }
            if (const auto found = delays_.find(request.path); found != delays_.end()) {
                delay = found->second;
            }
        }
        if (delay.count() > 0 && !server_.pause(delay)) {
            return;
        }
        if (canned) {
            send_canned(response, *canned);
        } else {
            (this->*handler)(request, response);
        }
    };
    httplib::Server& routes = server_.routes();
    switch (method) {
    case Method::get:
        routes.Get(pattern, std::move(serve));
        break;
    case Method::post:
        routes.Post(pattern, std::move(serve));
        break;
    case Method::put:
        routes.Put(pattern, std::move(serve));
        break;
    case Method::delete_:
        routes.Delete(pattern, std::move(serve));
        break;
    }
}

void CommunityApiStandin::set_reply(const std::string& path, CannedReply reply) {
    std::scoped_lock lock(mutex_);
    replies_.insert_or_assign(path, std::move(reply));
}

void CommunityApiStandin::set_delay(const std::string& path, std::chrono::milliseconds delay) {
    std::scoped_lock lock(mutex_);
    delays_.insert_or_assign(path, delay);
}

std::vector<ReceivedRequest> CommunityApiStandin::requests() const {
    std::scoped_lock lock(mutex_);
    return received_;
}

std::string CommunityApiStandin::session_token(std::string_view username) const {
    std::scoped_lock lock(sessions_mutex_);
    for (const json& session : accounts_.at("sessions")) {
        if (session.at("username") == username) {
            return session.at("token").get<std::string>();
        }
    }
    throw std::out_of_range("community API stand-in: no session for " + std::string(username));
}

void CommunityApiStandin::accept_session(std::string token, std::string uuid,
                                         std::string username) {
    std::scoped_lock lock(sessions_mutex_);
    json& sessions = accounts_.at("sessions");
    for (auto it = sessions.begin(); it != sessions.end();) {
        it = it->at("token") == token ? sessions.erase(it) : it + 1;
    }
    json session = json::object();
    session["username"] = std::move(username);
    session["uuid"] = std::move(uuid);
    session["token"] = std::move(token);
    sessions.push_back(std::move(session));
}

json CommunityApiStandin::drafts() const {
    std::scoped_lock lock(mutex_);
    return drafts_;
}

json CommunityApiStandin::published() const {
    std::scoped_lock lock(mutex_);
    return articles_;
}

json CommunityApiStandin::season_settings() const {
    std::scoped_lock lock(mutex_);
    return season_settings_;
}

std::optional<std::string> CommunityApiStandin::picture(std::string_view name) const {
    std::scoped_lock lock(mutex_);
    const auto found = pictures_.find(name);
    if (found == pictures_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<CommunityApiStandin::Member>
CommunityApiStandin::member_of(const httplib::Request& request) const {
    const std::string authorization = request.get_header_value("Authorization");
    if (!authorization.starts_with("Bearer ")) {
        return std::nullopt;
    }
    const std::string_view token = std::string_view(authorization).substr(7);
    std::scoped_lock lock(sessions_mutex_);
    for (const json& session : accounts_.at("sessions")) {
        if (session.at("token") != token) {
            continue;
        }
        Member member{session.at("uuid").get<std::string>(),
                      session.at("username").get<std::string>()};
        for (const json& player : players_.at("players")) {
            if (same_uuid(player.at("uuid").get<std::string>(), member.uuid)) {
                const json rank = player.value("rank", json());
                member.staff = rank == "admin" || rank == "host";
                member.host = rank == "host";
            }
        }
        return member;
    }
    return std::nullopt;
}

std::optional<CommunityApiStandin::Member>
CommunityApiStandin::require(Role role, const httplib::Request& request,
                             httplib::Response& response) const {
    if (!has_bearer(request)) {
        send_error(response, 401, "Authentification requise");
        return std::nullopt;
    }
    auto member = member_of(request);
    if (!member) {
        send_error(response, 401, "Session inconnue.");
        return std::nullopt;
    }
    if (role == Role::host && !member->host) {
        send_error(response, 403, "Réservé aux hosts.");
        return std::nullopt;
    }
    if (!member->staff) {
        send_error(response, 403, "Réservé à l'équipe.");
        return std::nullopt;
    }
    return member;
}

void CommunityApiStandin::serve_articles(const httplib::Request&, httplib::Response& response) {
    json listings = json::array();
    {
        std::scoped_lock lock(mutex_);
        for (const json& article : articles_) {
            listings.push_back(listing_of(article));
        }
    }
    send_json(response, json{{"articles", std::move(listings)}});
}

void CommunityApiStandin::serve_article(const httplib::Request& request,
                                        httplib::Response& response) {
    const std::string slug = request.matches[1];
    const bool count_view = request.get_param_value("view") != "0";
    const auto member = member_of(request);
    json article;
    {
        std::scoped_lock lock(mutex_);
        if (const auto found = find_by(articles_, "slug", slug); found != articles_.end()) {
            if (count_view) {
                (*found)["views"] = found->value("views", std::uint32_t{0}) + 1;
            }
            article = *found;
        } else if (const auto draft = find_by(drafts_, "slug", slug);
                   draft != drafts_.end() && member && member->staff) {
            article = *draft;
        }
    }
    if (article.is_null()) {
        send_error(response, 404, "Article introuvable");
        return;
    }
    send_json(response, with_card(std::move(article)));
}

void CommunityApiStandin::serve_feed(const httplib::Request&, httplib::Response& response) {
    send_json(response, feed_);
}

void CommunityApiStandin::serve_login_images(const httplib::Request&, httplib::Response& response) {
    std::scoped_lock lock(mutex_);
    send_json(response, login_images_);
}

void CommunityApiStandin::serve_welcome_image(const httplib::Request&,
                                              httplib::Response& response) {
    std::scoped_lock lock(mutex_);
    send_json(response, welcome_image_);
}

void CommunityApiStandin::serve_latest_winners(const httplib::Request& request,
                                               httplib::Response& response) {
    if (!has_bearer(request)) {
        send_error(response, 401, "Authentification requise");
        return;
    }
    json winners = latest_winners_.at("winners");
    const std::string limit_text = request.get_param_value("limit");
    std::size_t limit = 0;
    const auto [end, parsed] =
        std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), limit);
    if (parsed == std::errc() && end == limit_text.data() + limit_text.size()) {
        if (winners.size() > limit) {
            winners.erase(winners.begin() + static_cast<std::ptrdiff_t>(limit), winners.end());
        }
    }
    send_json(response, json{{"winners", std::move(winners)}});
}

void CommunityApiStandin::serve_player(const httplib::Request& request,
                                       httplib::Response& response) {
    if (!has_bearer(request)) {
        send_error(response, 401, "Authentification requise");
        return;
    }
    const std::string uuid = request.matches[1];
    const json& players = players_.at("players");
    const auto by_uuid = [&players](std::string_view wanted) {
        return std::ranges::find_if(
            players, [wanted](const json& player) { return player.at("uuid") == wanted; });
    };
    if (const auto found = by_uuid(uuid); found != players.end()) {
        send_json(response, *found);
        return;
    }
    const auto fallback = by_uuid(players_.value("fallback", ""));
    if (fallback == players.end()) {
        send_error(response, 404, "Joueur introuvable");
        return;
    }
    json record = *fallback;
    record["uuid"] = uuid;
    send_json(response, record);
}

void CommunityApiStandin::serve_picture(const httplib::Request& request,
                                        httplib::Response& response) {
    const std::string name = request.matches[1];
    auto bytes = picture(name);
    if (!bytes) {
        send_error(response, 404, "Image introuvable");
        return;
    }
    response.set_content(*bytes, std::string(picture_type(name)));
}

void CommunityApiStandin::serve_drafts(const httplib::Request& request,
                                       httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    json listed = drafts();
    for (json& draft : listed) {
        lift_card(draft);
    }
    send_json(response, json{{"drafts", std::move(listed)}});
}

void CommunityApiStandin::create_article(const httplib::Request& request,
                                         httplib::Response& response) {
    const auto member = require(Role::staff, request, response);
    if (!member) {
        return;
    }
    auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    if (!body->contains("title") || !body->at("title").is_string()) {
        send_error(response, 400, "Le titre est obligatoire.");
        return;
    }
    json article = std::move(*body);
    article["author"] = member->username;
    article["authorUuid"] = member->uuid;
    article["updatedAt"] = last_change;
    article["views"] = 0;
    article["draft"] = true;
    article["canEdit"] = true;
    article["canPublish"] = true;
    article["removable"] = "delete";
    {
        std::scoped_lock lock(mutex_);
        article["slug"] = "brouillon-" + std::to_string(next_draft_++);
        drafts_.insert(drafts_.begin(), article);
    }
    send_json(response, article, 201);
}

void CommunityApiStandin::save_article(const httplib::Request& request,
                                       httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    const std::string slug = request.matches[1];
    json saved;
    {
        std::scoped_lock lock(mutex_);
        for (json* list : {&drafts_, &articles_}) {
            const auto found = find_by(*list, "slug", slug);
            if (found == list->end()) {
                continue;
            }
            for (const auto& [key, value] : body->items()) {
                if (key != "slug" && key != "author" && key != "authorUuid" && key != "draft" &&
                    key != "views") {
                    (*found)[key] = value;
                }
            }
            (*found)["updatedAt"] = last_change;
            saved = *found;
            break;
        }
    }
    if (saved.is_null()) {
        send_error(response, 404, "Article introuvable");
        return;
    }
    send_json(response, saved);
}

void CommunityApiStandin::delete_article(const httplib::Request& request,
                                         httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    const std::string slug = request.matches[1];
    bool removed = false;
    {
        std::scoped_lock lock(mutex_);
        for (json* list : {&drafts_, &articles_}) {
            if (const auto found = find_by(*list, "slug", slug); found != list->end()) {
                list->erase(found);
                removed = true;
                break;
            }
        }
    }
    if (!removed) {
        send_error(response, 404, "Article introuvable");
        return;
    }
    send_json(response, json{{"ok", true}});
}

std::optional<std::string> CommunityApiStandin::set_published_locked(const json::iterator& article,
                                                                     bool in_drafts,
                                                                     bool published) {
    json moved = *article;
    std::string slug = moved.at("slug").get<std::string>();
    if (in_drafts == !published) {
        return slug; // already in that state
    }
    (in_drafts ? drafts_ : articles_).erase(article);
    if (published && slug.starts_with("brouillon-")) {
        if (const std::string titled = slug_of(moved.value("title", "")); !titled.empty()) {
            slug = unique_slug_locked(titled);
        }
    }
    moved["slug"] = slug;
    moved["draft"] = !published;
    if (published && moved.value("date", json()).is_null()) {
        moved["date"] = last_change.substr(0, 10);
    }
    json& target = published ? articles_ : drafts_;
    target.insert(target.begin(), std::move(moved));
    return slug;
}

std::string CommunityApiStandin::unique_slug_locked(const std::string& wanted) const {
    const auto taken = [this](const std::string& slug) {
        const auto uses = [&slug](const json& article) { return article.at("slug") == slug; };
        return std::ranges::any_of(articles_, uses) || std::ranges::any_of(drafts_, uses);
    };
    std::string slug = wanted;
    for (int suffix = 2; taken(slug); ++suffix) {
        slug = wanted + "-" + std::to_string(suffix);
    }
    return slug;
}

void CommunityApiStandin::publish_article(const httplib::Request& request,
                                          httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    const auto published = published_flag(request, response);
    if (!published) {
        return;
    }
    const std::string slug = request.matches[1];
    std::optional<std::string> now;
    {
        std::scoped_lock lock(mutex_);
        if (const auto draft = find_by(drafts_, "slug", slug); draft != drafts_.end()) {
            now = set_published_locked(draft, true, *published);
        } else if (const auto found = find_by(articles_, "slug", slug); found != articles_.end()) {
            now = set_published_locked(found, false, *published);
        }
    }
    if (!now) {
        send_error(response, 404, "Article introuvable");
        return;
    }
    send_json(response, json{{"slug", *now}, {"published", *published}});
}

void CommunityApiStandin::upload_picture(const httplib::Request& request,
                                         httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    if (request.get_header_value("Content-Type") != "application/octet-stream") {
        send_error(response, 415, "Octets d'image attendus.");
        return;
    }
    if (request.body.size() > largest_picture) {
        send_error(response, 413, "Image trop lourde.");
        return;
    }
    const auto extension = picture_extension(request.body);
    if (!extension) {
        send_error(response, 400, "Format d'image non reconnu.");
        return;
    }
    std::string name;
    {
        std::scoped_lock lock(mutex_);
        name = "article-" + std::to_string(next_picture_++) + "." + std::string(*extension);
        pictures_.insert_or_assign(name, request.body);
    }
    send_json(response, json{{"path", "/content/images/" + name}}, 201);
}

void CommunityApiStandin::search_players(const httplib::Request& request,
                                         httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    const auto lower = [](std::string text) {
        std::ranges::transform(text, text.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const std::string wanted = lower(request.get_param_value("q"));
    json found = json::array();
    for (const json& player : accounts_.at("directory")) {
        if (!wanted.empty() && found.size() < 10 &&
            lower(player.at("username").get<std::string>()).find(wanted) != std::string::npos) {
            found.push_back(player);
        }
    }
    send_json(response, json{{"players", std::move(found)}});
}

void CommunityApiStandin::store_season_settings(const httplib::Request& request,
                                                httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    const auto season = season_number(request.matches[1]);
    if (!season) {
        send_error(response, 404, "Saison introuvable.");
        return;
    }
    const auto settings = json_object_body(request, response);
    if (!settings) {
        return;
    }
    {
        std::scoped_lock lock(mutex_);
        season_settings_[std::to_string(*season)] = *settings;
    }
    send_json(response, json{{"season", *season}, {"settings", *settings}});
}

void CommunityApiStandin::publish_season(const httplib::Request& request,
                                         httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    const auto season = season_number(request.matches[1]);
    const auto published = published_flag(request, response);
    if (!published) {
        return;
    }
    bool found = false;
    if (season) {
        std::scoped_lock lock(mutex_);
        if (const auto draft = find_by(drafts_, "season", *season); draft != drafts_.end()) {
            found = set_published_locked(draft, true, *published).has_value();
        } else if (const auto article = find_by(articles_, "season", *season);
                   article != articles_.end()) {
            found = set_published_locked(article, false, *published).has_value();
        }
    }
    if (!found) {
        send_error(response, 404, "Saison introuvable.");
        return;
    }
    send_json(response, json{{"season", *season}, {"published", *published}});
}

void CommunityApiStandin::serve_modpack(const httplib::Request& request,
                                        httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    std::scoped_lock lock(mutex_);
    send_json(response, modpack_view_);
}

std::string CommunityApiStandin::modpack_public_key() const {
    return encode_base64(modpack_key_.public_key);
}

std::string CommunityApiStandin::publish_modpack(const json& manifest, bool beta) {
    const std::string payload = manifest.dump();
    const json envelope = {
        {"payload", payload},
        {"signature", encode_base64(ed25519_sign(modpack_key_.private_key, payload).value())}};
    std::scoped_lock lock(mutex_);
    (beta ? beta_envelope_ : release_envelope_) = envelope.dump();
    return envelope.dump();
}

std::string CommunityApiStandin::add_mod_file(std::string bytes) {
    std::string digest = sha256_hex(bytes);
    std::scoped_lock lock(mutex_);
    mod_files_.insert_or_assign(digest, std::move(bytes));
    return digest;
}

void CommunityApiStandin::serve_modpack_envelope(const httplib::Request& request,
                                                 httplib::Response& response) {
    const bool beta = request.get_param_value("channel") == "beta";
    std::optional<std::string> envelope;
    {
        std::scoped_lock lock(mutex_);
        envelope = beta ? beta_envelope_ : release_envelope_;
    }
    if (!envelope) {
        response.status = 404;
        return;
    }
    response.set_content(*envelope, "application/json");
}

void CommunityApiStandin::serve_mod_file(const httplib::Request& request,
                                         httplib::Response& response) {
    std::scoped_lock lock(mutex_);
    const auto found = mod_files_.find(request.matches[1].str());
    if (found == mod_files_.end()) {
        response.status = 404;
        return;
    }
    response.set_content(found->second, "application/java-archive");
}

std::string CommunityApiStandin::publish_resource_pack(std::string zip) {
    std::string hash = sha1_hex(zip);
    std::scoped_lock lock(mutex_);
    pack_zip_ = std::move(zip);
    pack_hash_ = hash;
    return hash;
}

void CommunityApiStandin::serve_resource_pack(const httplib::Request& request,
                                              httplib::Response& response) {
    if (!has_bearer(request)) {
        send_error(response, 401, "Authentification requise");
        return;
    }
    bool published = false;
    {
        std::scoped_lock lock(mutex_);
        published = pack_zip_.has_value();
    }
    if (!published) {
        send_error(response, 404, "Aucun pack de ressources publié.");
        return;
    }
    send_json(response, json{{"url", server_.url("/packs/")}});
}

void CommunityApiStandin::serve_pack_description(const httplib::Request&,
                                                 httplib::Response& response) {
    std::scoped_lock lock(mutex_);
    if (!pack_zip_) {
        response.status = 404;
        return;
    }
    send_json(response, json{{"hash", pack_hash_}, {"size", pack_zip_->size()}});
}

void CommunityApiStandin::serve_pack_zip(const httplib::Request&, httplib::Response& response) {
    std::scoped_lock lock(mutex_);
    if (!pack_zip_) {
        response.status = 404;
        return;
    }
    response.set_content(*pack_zip_, "application/zip");
}

void CommunityApiStandin::serve_servers(const httplib::Request& request,
                                        httplib::Response& response) {
    if (!has_bearer(request)) {
        send_error(response, 401, "Authentification requise");
        return;
    }
    std::scoped_lock lock(mutex_);
    send_json(response, servers_);
}

void CommunityApiStandin::register_device(const httplib::Request& request,
                                          httplib::Response& response) {
    if (!has_bearer(request)) {
        send_error(response, 401, "Authentification requise");
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    for (const char* key : {"keyId", "name", "publicKey"}) {
        if (!body->contains(key) || !body->at(key).is_string()) {
            send_error(response, 400, std::string("Le champ « ") + key + " » est attendu.");
            return;
        }
    }
    const std::string key_id = body->at("keyId").get<std::string>();
    {
        std::scoped_lock lock(mutex_);
        devices_.insert_or_assign(key_id, body->at("publicKey").get<std::string>());
    }
    send_json(response, json{{"keyId", key_id}}, 201);
}

void CommunityApiStandin::certify_device(const httplib::Request& request,
                                         httplib::Response& response) {
    if (!has_bearer(request)) {
        send_error(response, 401, "Authentification requise");
        return;
    }
    const std::string key_id = request.matches[1];
    std::optional<std::string> public_key;
    {
        std::scoped_lock lock(mutex_);
        if (const auto found = devices_.find(key_id); found != devices_.end()) {
            public_key = found->second;
        }
    }
    if (!public_key) {
        send_error(response, 404, "Appareil inconnu.");
        return;
    }
    const auto expiry =
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1))
            .count();
    // Not a real certificate: the launcher hands it to the game unread.
    const json certified = {{"keyId", key_id}, {"publicKey", *public_key}, {"exp", expiry}};
    send_json(response, json{{"cert", encode_base64(dump_compact(certified))}, {"exp", expiry}});
}

} // namespace qv::standins
