#include "portal/feed_records.hpp"

namespace qv::portal {

namespace {

constexpr auto feed_item_shape = record_shape<FeedItem>(
    "struct FeedItem", required_member("id", &FeedItem::id, read_string),
    required_member("type", &FeedItem::type, read_string),
    required_member("title", &FeedItem::title, read_string),
    optional_member("text", &FeedItem::text, read_string),
    optional_member("image", &FeedItem::image, read_string),
    optional_member("button", &FeedItem::button, read_feed_button),
    optional_member("applications", &FeedItem::applications, read_feed_applications),
    optional_member("article", &FeedItem::article, read_string));

constexpr auto feed_response_shape =
    record_shape<FeedResponse>("struct FeedResponse", required_member("items", &FeedResponse::items,
                                                                      read_list<read_feed_item>));

} // namespace

Read<FeedItem> read_feed_item(const json& value) {
    return read_record(value, feed_item_shape);
}

Read<FeedResponse> read_feed_response(const json& value) {
    return read_record(value, feed_response_shape);
}

json to_json(const FeedItem& item) {
    return write_record(item, feed_item_shape);
}

} // namespace qv::portal
