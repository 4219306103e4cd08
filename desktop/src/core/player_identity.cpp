#include "core/player_identity.hpp"

#include "core/record_reader.hpp"

namespace qv::inline core {

namespace {

// The record's name in refusals, from the launcher's command protocol.
constexpr auto player_identity_shape = record_shape<PlayerIdentity>(
    "struct MinecraftProfile", required_member("uuid", &PlayerIdentity::uuid, read_string),
    required_member("username", &PlayerIdentity::username, read_string));

} // namespace

json to_json(const PlayerIdentity& player) {
    return write_record(player, player_identity_shape);
}

qv::Expected<PlayerIdentity, std::string> read_player_identity(const json& value) {
    return read_argument_record(value, player_identity_shape);
}

} // namespace qv::inline core
