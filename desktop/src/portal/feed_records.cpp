#include "portal/feed_records.hpp"

#include "core/records.hpp"

namespace qv::portal {

tl::expected<FeedItem, std::string> read_feed_item(const json& value) {
    FeedItem item;
    RecordReader reader(value, "struct FeedItem");
    reader.required("id", item.id, read_string);
    reader.required("type", item.type, read_string);
    reader.required("title", item.title, read_string);
    reader.optional("text", item.text, read_string);
    reader.optional("image", item.image, read_string);
    reader.optional("button", item.button, read_feed_button);
    reader.optional("applications", item.applications, read_feed_applications);
    reader.optional("article", item.article, read_string);
    return reader.finish(std::move(item));
}

tl::expected<FeedResponse, std::string> read_feed_response(const json& value) {
    FeedResponse response;
    RecordReader reader(value, "struct FeedResponse");
    reader.required("items", response.items, read_list<FeedItem, read_feed_item>);
    return reader.finish(std::move(response));
}

json to_json(const FeedItem& item) {
    return {{"id", item.id},
            {"type", item.type},
            {"title", item.title},
            {"text", nullable_json(item.text)},
            {"image", nullable_json(item.image)},
            {"button", nullable_json(item.button)},
            {"applications", nullable_json(item.applications)},
            {"article", nullable_json(item.article)}};
}

} // namespace qv::portal
