#pragma once

#include "core/json.hpp"
#include "standins/standin_server.hpp"

#include <chrono>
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

// The community API's content paths, served from the sample content of a folder: GET /articles,
// /articles/{slug} (counting a view unless "?view=0"), /feed, /login-images, /welcome-image,
// /seasons/latest-winners?limit=N and /players/{uuid} (both refuse a request without a bearer
// token with 401), and the pictures under /content/images/. An unknown player gets a copy of the
// record named "fallback" in players.json, under the uuid asked for.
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

  private:
    using Handler = void (CommunityApiStandin::*)(const httplib::Request&, httplib::Response&);
    void route(const char* pattern, Handler handler);

    void serve_articles(const httplib::Request& request, httplib::Response& response);
    void serve_article(const httplib::Request& request, httplib::Response& response);
    void serve_feed(const httplib::Request& request, httplib::Response& response);
    void serve_login_images(const httplib::Request& request, httplib::Response& response);
    void serve_welcome_image(const httplib::Request& request, httplib::Response& response);
    void serve_latest_winners(const httplib::Request& request, httplib::Response& response);
    void serve_player(const httplib::Request& request, httplib::Response& response);
    void serve_picture(const httplib::Request& request, httplib::Response& response);

    StandinServer& server_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> received_;
    std::map<std::string, CannedReply, std::less<>> replies_;
    std::map<std::string, std::chrono::milliseconds, std::less<>> delays_;

    json articles_; // whole articles, views counted here
    json feed_;
    json login_images_;
    json welcome_image_;
    json latest_winners_;
    json players_;
    std::map<std::string, std::string, std::less<>> pictures_; // "name.webp" to bytes
};

} // namespace qv::standins
