#pragma once

#include "core/record_reader.hpp"
#include "portal/article_records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qv::portal {

// One item of the home feed. `type` is the community API's word for it, passed on as is.
struct FeedItem {
    std::string id;
    std::string type;
    std::string title;
    std::optional<std::string> text;
    std::optional<std::string> image;
    std::optional<FeedButton> button;
    std::optional<FeedApplications> applications;
    std::optional<std::string> article; // the slug of the article it opens
};

// The reply of GET /feed, in display order.
struct FeedResponse {
    std::vector<FeedItem> items;
};

Read<FeedItem> read_feed_item(const json& value);
Read<FeedResponse> read_feed_response(const json& value);

json to_json(const FeedItem& item);

} // namespace qv::portal
