#include "portal/article_records.hpp"

namespace qv::portal {

namespace {

constexpr auto feed_button_shape = record_shape<FeedButton>(
    "struct FeedButton", required_member("label", &FeedButton::label, read_string),
    required_member("url", &FeedButton::url, read_string));

constexpr auto feed_applications_shape = record_shape<FeedApplications>(
    "struct FeedApplications", required_member("open", &FeedApplications::open, read_bool),
    optional_member("deadline", &FeedApplications::deadline, read_string));

constexpr auto season_listing_winner_shape = record_shape<SeasonListingWinner>(
    "struct SeasonListingWinner", required_member("uuid", &SeasonListingWinner::uuid, read_string),
    optional_member("username", &SeasonListingWinner::username, read_string));

constexpr auto season_listing_info_shape = record_shape<SeasonListingInfo>(
    "struct SeasonListingInfo", optional_member("name", &SeasonListingInfo::name, read_string),
    optional_member("color", &SeasonListingInfo::color, read_string),
    optional_member("winner", &SeasonListingInfo::winner, read_season_listing_winner));

constexpr auto article_listing_shape = record_shape<ArticleListing>(
    "struct ArticleListing", required_member("slug", &ArticleListing::slug, read_string),
    required_member("title", &ArticleListing::title, read_string),
    optional_member("date", &ArticleListing::date, read_string),
    optional_member("summary", &ArticleListing::summary, read_string),
    optional_member("image", &ArticleListing::image, read_string),
    optional_member("season", &ArticleListing::season, read_i32),
    optional_member("seasonInfo", &ArticleListing::season_info, read_season_listing_info),
    optional_member("button", &ArticleListing::button, read_feed_button),
    optional_member("applications", &ArticleListing::applications, read_feed_applications),
    optional_member("views", &ArticleListing::views, read_u32));

constexpr auto articles_response_shape = record_shape<ArticlesResponse>(
    "struct ArticlesResponse",
    required_member("articles", &ArticlesResponse::articles, read_list<read_article_listing>));

} // namespace

Read<FeedButton> read_feed_button(const json& value) {
    return read_record(value, feed_button_shape);
}

Read<FeedApplications> read_feed_applications(const json& value) {
    return read_record(value, feed_applications_shape);
}

Read<SeasonListingWinner> read_season_listing_winner(const json& value) {
    return read_record(value, season_listing_winner_shape);
}

Read<SeasonListingInfo> read_season_listing_info(const json& value) {
    return read_record(value, season_listing_info_shape);
}

Read<ArticleListing> read_article_listing(const json& value) {
    return read_record(value, article_listing_shape);
}

Read<ArticlesResponse> read_articles_response(const json& value) {
    return read_record(value, articles_response_shape);
}

json to_json(const FeedButton& button) {
    return write_record(button, feed_button_shape);
}

json to_json(const FeedApplications& applications) {
    return write_record(applications, feed_applications_shape);
}

json to_json(const SeasonListingWinner& winner) {
    return write_record(winner, season_listing_winner_shape);
}

json to_json(const SeasonListingInfo& info) {
    return write_record(info, season_listing_info_shape);
}

json to_json(const ArticleListing& listing) {
    return write_record(listing, article_listing_shape);
}

} // namespace qv::portal
