#include "core/player_identity.hpp"

#include "core/records.hpp"

#include <utility>

namespace qv::inline core {

namespace {

// The record's name in refusals, from the launcher's command protocol.
constexpr std::string_view record_name = "struct MinecraftProfile";

} // namespace

json to_json(const PlayerIdentity& player) {
    return json{{"uuid", player.uuid}, {"username", player.username}};
}

tl::expected<PlayerIdentity, std::string> read_player_identity(const json& value) {
    if (!value.is_object()) {
        return tl::unexpected(std::string("invalid type: ") + value.type_name() + ", expected " +
                              std::string(record_name));
    }
    PlayerIdentity player;
    RecordReader reader(value, record_name);
    reader.required("uuid", player.uuid, read_string);
    reader.required("username", player.username, read_string);
    return reader.finish(std::move(player));
}

} // namespace qv::core
