#include "portal/article_records.hpp"

#include "core/records.hpp"

namespace qv::portal {

tl::expected<FeedButton, std::string> read_feed_button(const json& value) {
    FeedButton button;
    RecordReader reader(value, "struct FeedButton");
    reader.required("label", button.label, read_string);
    reader.required("url", button.url, read_string);
    return reader.finish(std::move(button));
}

tl::expected<FeedApplications, std::string> read_feed_applications(const json& value) {
    FeedApplications applications;
    RecordReader reader(value, "struct FeedApplications");
    reader.required("open", applications.open, read_bool);
    reader.optional("deadline", applications.deadline, read_string);
    return reader.finish(std::move(applications));
}

tl::expected<SeasonListingWinner, std::string> read_season_listing_winner(const json& value) {
    SeasonListingWinner winner;
    RecordReader reader(value, "struct SeasonListingWinner");
    reader.required("uuid", winner.uuid, read_string);
    reader.optional("username", winner.username, read_string);
    return reader.finish(std::move(winner));
}

tl::expected<SeasonListingInfo, std::string> read_season_listing_info(const json& value) {
    SeasonListingInfo info;
    RecordReader reader(value, "struct SeasonListingInfo");
    reader.optional("name", info.name, read_string);
    reader.optional("color", info.color, read_string);
    reader.optional("winner", info.winner, read_season_listing_winner);
    return reader.finish(std::move(info));
}

tl::expected<ArticleListing, std::string> read_article_listing(const json& value) {
    ArticleListing listing;
    RecordReader reader(value, "struct ArticleListing");
    reader.required("slug", listing.slug, read_string);
    reader.required("title", listing.title, read_string);
    reader.optional("date", listing.date, read_string);
    reader.optional("summary", listing.summary, read_string);
    reader.optional("image", listing.image, read_string);
    reader.optional("season", listing.season, read_i32);
    reader.optional("seasonInfo", listing.season_info, read_season_listing_info);
    reader.optional("button", listing.button, read_feed_button);
    reader.optional("applications", listing.applications, read_feed_applications);
    reader.optional("views", listing.views, read_u32);
    return reader.finish(std::move(listing));
}

tl::expected<ArticlesResponse, std::string> read_articles_response(const json& value) {
    ArticlesResponse response;
    RecordReader reader(value, "struct ArticlesResponse");
    reader.required("articles", response.articles, read_list<ArticleListing, read_article_listing>);
    return reader.finish(std::move(response));
}

json to_json(const FeedButton& button) {
    return {{"label", button.label}, {"url", button.url}};
}

json to_json(const FeedApplications& applications) {
    return {{"open", applications.open}, {"deadline", nullable_json(applications.deadline)}};
}

json to_json(const SeasonListingWinner& winner) {
    return {{"uuid", winner.uuid}, {"username", nullable_json(winner.username)}};
}

json to_json(const SeasonListingInfo& info) {
    return {{"name", nullable_json(info.name)},
            {"color", nullable_json(info.color)},
            {"winner", nullable_json(info.winner)}};
}

json to_json(const ArticleListing& listing) {
    return {{"slug", listing.slug},
            {"title", listing.title},
            {"date", nullable_json(listing.date)},
            {"summary", nullable_json(listing.summary)},
            {"image", nullable_json(listing.image)},
            {"season", nullable_json(listing.season)},
            {"seasonInfo", nullable_json(listing.season_info)},
            {"button", nullable_json(listing.button)},
            {"applications", nullable_json(listing.applications)},
            {"views", nullable_json(listing.views)}};
}

} // namespace qv::portal
