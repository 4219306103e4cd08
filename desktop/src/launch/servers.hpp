#pragma once

#include "core/http.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// One community server as GET /servers lists it.
struct Server {
    std::string id;
    std::string name;
    std::string address;

    bool operator==(const Server&) const = default;
};

// Whether the id and address are safe to hand to the game on its command line.
bool is_valid_server(const Server& server);

// The community's servers, from the API or else from the last good answer kept in
// <game folder>/cache/servers.json; only those that pass `is_valid_server`, in the community's
// order. Never fails and logs nothing: at worst the list is empty.
std::vector<Server> load_servers(const HttpClient& client, std::string_view api_base,
                                 std::string_view access_token,
                                 const std::filesystem::path& game_dir);

} // namespace qv::game
