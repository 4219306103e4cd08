#include "mods/modrinth_client.hpp"

#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/http_status.hpp"
#include "core/service_address.hpp"
#include "core/tasks.hpp"
#include "download/file_check.hpp"

#include <array>
#include <map>
#include <optional>
#include <utility>

namespace qv::game {

namespace {

using ModrinthReply = qv::Expected<VersionsByDigest, std::string>;

tl::unexpected<std::string> failure(std::string_view prefix, std::string_view cause) {
    return tl::unexpected(std::string(prefix) + std::string(cause));
}

} // namespace

qv::Expected<std::string, std::string> sha1_hex_of_file(const std::filesystem::path& path) {
    return file_digest_hex(path, DigestKind::sha1);
}

json modrinth_update_query_body(const json& base, const json& extra) {
    // Members in ascending key order, so the same question always reads the same.
    std::map<std::string, json, std::less<>> members;
    for (const auto& [key, value] : base.items()) {
        members.insert_or_assign(key, value);
    }
    members.insert_or_assign("loaders", json::array({"fabric"}));
    if (extra.is_object()) {
        if (const auto game_versions = extra.find("game_versions"); game_versions != extra.end()) {
            members.insert_or_assign("game_versions", *game_versions);
        }
    }
    json body = json::object();
    for (auto& [key, value] : members) {
        body.emplace(key, std::move(value));
    }
    return body;
}

qv::Expected<VersionsByDigest, std::string> modrinth_post(const HttpClient& client,
                                                          std::string_view path, const json& body) {
    HttpRequest request = HttpRequest::post(
        service_address("modrinth-api", build::modrinth_api_url) + std::string(path));
    request.set_json_body(body);
    request.total_timeout = modrinth_request_limit;
    std::optional<int> status;
    auto response = client.send(
        request,
        [&status](const HttpResponseHead& head) {
            status = head.status;
            return head.is_success(); // a refusal's body is not read
        },
        max_modrinth_reply_bytes);
    if (status && !is_success_status(*status)) {
        return failure("Modrinth a répondu ", status_text(*status) + ".");
    }
    if (!response) {
        // Once the status is in, what fails is the reading of the body.
        return failure(status ? "Réponse de Modrinth illisible : " : "Modrinth injoignable : ",
                       response.error().text);
    }
    auto versions = read_versions_by_digest(response->body);
    if (!versions) {
        return failure("Réponse de Modrinth illisible : ", versions.error());
    }
    return versions;
}

qv::Expected<ModrinthLookup, std::string>
query_modrinth(const HttpClient& client, const std::vector<std::string>& sha1_digests,
               const std::string& minecraft_version) {
    const json base = {{"algorithm", "sha1"}, {"hashes", sha1_digests}};
    const std::array<std::pair<std::string_view, json>, 3> questions = {{
        {"/version_files", base},
        {"/version_files/update",
         modrinth_update_query_body(base,
                                    json{{"game_versions", json::array({minecraft_version})}})},
        {"/version_files/update", modrinth_update_query_body(base, json::object())},
    }};
    std::array<ModrinthReply, 3> replies;
    run_parallel(questions.size(), questions.size(), [&](std::size_t i) {
        replies[i] = modrinth_post(client, questions[i].first, questions[i].second);
    });
    for (const ModrinthReply& reply : replies) {
        if (!reply) {
            return tl::unexpected(reply.error());
        }
    }
    return ModrinthLookup{.current = *std::move(replies[0]),
                          .compatible = *std::move(replies[1]),
                          .latest_any = *std::move(replies[2])};
}

} // namespace qv::game
