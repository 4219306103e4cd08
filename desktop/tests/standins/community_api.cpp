#include "standins/community_api.hpp"

#include "core/files.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace qv::standins {

namespace {

namespace fs = std::filesystem;

json load_json(const fs::path& file) {
    auto text = read_file(file);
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
            auto bytes = read_file(entry.path());
            if (!bytes) {
                throw std::runtime_error("community API stand-in: cannot read " +
                                         entry.path().string());
            }
            pictures.emplace(entry.path().filename().string(), std::move(*bytes));
        }
    }
    return pictures;
}

void send_json(httplib::Response& response, const json& value, int status = 200) {
    response.status = status;
    response.set_content(dump_compact(value), "application/json");
}

void send_error(httplib::Response& response, int status, std::string_view message) {
    send_json(response, json{{"error", message}}, status);
}

bool has_bearer(const httplib::Request& request) {
    return request.get_header_value("Authorization").starts_with("Bearer ");
}

// The keys of an article that its card needs, plus its last change, which the launcher skips.
json listing_of(const json& article) {
    json listing = json::object();
    for (const char* key : {"slug", "title", "date", "summary", "image", "season", "seasonInfo",
                            "button", "applications", "views", "updatedAt"}) {
        if (article.contains(key)) {
            listing[key] = article[key];
        }
    }
    return listing;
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
      feed_(load_json(content / "feed.json")),
      login_images_(load_json(content / "login-images.json")),
      welcome_image_(load_json(content / "welcome-image.json")),
      latest_winners_(load_json(content / "latest-winners.json")),
      players_(load_json(content / "players.json")), pictures_(load_pictures(content / "images")) {
    route("/articles", &CommunityApiStandin::serve_articles);
    route(R"(/articles/([^/]+))", &CommunityApiStandin::serve_article);
    route("/feed", &CommunityApiStandin::serve_feed);
    route("/login-images", &CommunityApiStandin::serve_login_images);
    route("/welcome-image", &CommunityApiStandin::serve_welcome_image);
    route("/seasons/latest-winners", &CommunityApiStandin::serve_latest_winners);
    route(R"(/players/([^/]+))", &CommunityApiStandin::serve_player);
    route(R"(/content/images/([^/]+))", &CommunityApiStandin::serve_picture);
}

void CommunityApiStandin::route(const char* pattern, Handler handler) {
    server_.routes().Get(pattern, [this, handler](const httplib::Request& request,
                                                  httplib::Response& response) {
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
    });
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
    json article;
    {
        std::scoped_lock lock(mutex_);
        const auto found = std::ranges::find_if(
            articles_, [&slug](const json& candidate) { return candidate.at("slug") == slug; });
        if (found != articles_.end()) {
            if (count_view) {
                (*found)["views"] = found->value("views", std::uint32_t{0}) + 1;
            }
            article = *found;
        }
    }
    if (article.is_null()) {
        send_error(response, 404, "Article introuvable");
        return;
    }
    send_json(response, article);
}

void CommunityApiStandin::serve_feed(const httplib::Request&, httplib::Response& response) {
    send_json(response, feed_);
}

void CommunityApiStandin::serve_login_images(const httplib::Request&, httplib::Response& response) {
    send_json(response, login_images_);
}

void CommunityApiStandin::serve_welcome_image(const httplib::Request&,
                                              httplib::Response& response) {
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
    const auto found = pictures_.find(name);
    if (found == pictures_.end()) {
        send_error(response, 404, "Image introuvable");
        return;
    }
    response.set_content(found->second, name.ends_with(".png") ? "image/png" : "image/webp");
}

} // namespace qv::standins
