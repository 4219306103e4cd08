#pragma once

#include "core/record_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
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

Read<FeedButton> read_feed_button(const json& value);
Read<FeedApplications> read_feed_applications(const json& value);
Read<SeasonListingWinner> read_season_listing_winner(const json& value);
Read<SeasonListingInfo> read_season_listing_info(const json& value);
Read<ArticleListing> read_article_listing(const json& value);
Read<ArticlesResponse> read_articles_response(const json& value);

json to_json(const FeedButton& button);
json to_json(const FeedApplications& applications);
json to_json(const SeasonListingWinner& winner);
json to_json(const SeasonListingInfo& info);
json to_json(const ArticleListing& listing);

} // namespace qv::portal
