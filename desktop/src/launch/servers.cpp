#include "launch/servers.hpp"

#include "core/files.hpp"
#include "core/record_reader.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qv::game {

namespace {

// Far more than any community's list; a longer reply is no answer.
constexpr std::size_t max_servers_reply_bytes = 1024 * 1024;

constexpr std::size_t max_id_bytes = 16;
constexpr std::size_t max_address_bytes = 260;

struct ServersResponse {
    std::vector<Server> servers;
};

constexpr auto server_shape =
    record_shape<Server>("struct Server", required_member("id", &Server::id, read_string),
                         required_member("name", &Server::name, read_string),
                         required_member("address", &Server::address, read_string));

constexpr auto servers_response_shape = record_shape<ServersResponse>(
    "struct ServersResponse",
    required_member("servers", &ServersResponse::servers, read_list<read_shaped<server_shape>>));

bool is_ascii_lower(char c) {
    return c >= 'a' && c <= 'z';
}

bool is_address_char(char c) {
    return is_ascii_lower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':';
}

std::optional<ServersResponse> read_servers_response(std::string_view body) {
    auto response = read_strict_text(body, read_shaped<servers_response_shape>);
    if (!response) {
        return std::nullopt;
    }
    return std::move(*response);
}

// The reply's body when the API answered with a status below 400 (or above 599) and the whole
// body came; nothing otherwise.
std::optional<std::string> fetch_servers(const HttpClient& client, std::string_view api_base,
                                         std::string_view access_token) {
    HttpRequest request = HttpRequest::get(std::string(api_base) + "/servers");
    request.bearer_token = std::string(access_token);
    auto response = client.send(request, {}, max_servers_reply_bytes);
    if (!response || is_error_status(response->status)) {
        return std::nullopt;
    }
    return std::move(response->body);
}

} // namespace

bool is_valid_server(const Server& server) {
    return !server.id.empty() && server.id.size() <= max_id_bytes &&
           std::ranges::all_of(server.id, is_ascii_lower) && !server.address.empty() &&
           server.address.size() <= max_address_bytes &&
           std::ranges::all_of(server.address, is_address_char);
}

std::vector<Server> load_servers(const HttpClient& client, std::string_view api_base,
                                 std::string_view access_token,
                                 const std::filesystem::path& game_dir) {
    const std::filesystem::path cache = game_dir / "cache" / "servers.json";
    std::optional<ServersResponse> response;
    if (const auto body = fetch_servers(client, api_base, access_token)) {
        // An answer that is no list gives no servers; the cache keeps the last one that was, for
        // the launches the API misses. A failure to keep it is of no consequence.
        response = read_servers_response(*body);
        if (response) {
            static_cast<void>(write_file_atomic_beneath(game_dir, cache, *body));
        }
    } else if (const auto cached =
                   read_regular_file(cache, max_reply_body_bytes, LinkRule::refuse)) {
        response = read_servers_response(*cached);
    }
    if (!response) {
        return {};
    }
    std::erase_if(response->servers, [](const Server& server) { return !is_valid_server(server); });
    return std::move(response->servers);
}

} // namespace qv::game
