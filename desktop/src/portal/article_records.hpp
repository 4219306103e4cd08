#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace qv::portal {

// A call to action: the label of a button that opens `url` in the system browser.
struct FeedButton {
    std::string label;
    std::string url;
};

// The state of a call for applications; the deadline is a calendar date ("2025-03-14").
struct FeedApplications {
    bool open = false;
    std::optional<std::string> deadline;
};

struct SeasonListingWinner {
    std::string uuid;
    std::optional<std::string> username;
};

struct SeasonListingInfo {
    std::optional<std::string> name;
    std::optional<std::string> color; // a CSS colour
    std::optional<SeasonListingWinner> winner;
};

// One published article as its card shows it.
struct ArticleListing {
    std::string slug;
    std::string title;
    std::optional<std::string> date;
    std::optional<std::string> summary;
    std::optional<std::string> image;
    std::optional<std::int32_t> season; // set for a season's summary
    std::optional<SeasonListingInfo> season_info;
    std::optional<FeedButton> button;
    std::optional<FeedApplications> applications;
    std::optional<std::uint32_t> views;
};

// The reply of GET /articles.
struct ArticlesResponse {
    std::vector<ArticleListing> articles;
};

tl::expected<FeedButton, std::string> read_feed_button(const json& value);
tl::expected<FeedApplications, std::string> read_feed_applications(const json& value);
tl::expected<SeasonListingWinner, std::string> read_season_listing_winner(const json& value);
tl::expected<SeasonListingInfo, std::string> read_season_listing_info(const json& value);
tl::expected<ArticleListing, std::string> read_article_listing(const json& value);
tl::expected<ArticlesResponse, std::string> read_articles_response(const json& value);

json to_json(const FeedButton& button);
json to_json(const FeedApplications& applications);
json to_json(const SeasonListingWinner& winner);
json to_json(const SeasonListingInfo& info);
json to_json(const ArticleListing& listing);

} // namespace qv::portal
