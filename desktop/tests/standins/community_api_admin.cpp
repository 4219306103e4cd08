// The hosts' administration routes of the community API stand-in.
#include "core/crypto.hpp"
#include "standins/community_api.hpp"
#include "standins/json_replies.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qv::standins {

namespace {

constexpr std::size_t largest_admin_picture = 1024U * 1024U;

bool is_audience(const json& value) {
    return value == "all" || value == "staff" || value == "host";
}

// The draft mod with that identifier, or the end.
json::iterator find_mod(json& view, std::string_view id) {
    json& mods = view["draft"]["mods"];
    return std::ranges::find_if(mods, [id](const json& mod) { return mod.at("id") == id; });
}

// Which audiences a channel's variant reaches: the payload carries the mods for every player,
// the variants those for the staff and for the hosts.
bool reaches(const json& mod, std::string_view audience) {
    const std::string mod_audience = mod.value("audience", "all");
    if (audience == "host") {
        return true;
    }
    if (audience == "staff") {
        return mod_audience != "host";
    }
    return mod_audience == "all";
}

// A plain relative path of non-empty parts, none "." or "..".
bool is_plain_relative_path(std::string_view path) {
    if (path.empty() || path.starts_with('/') || path.find('\\') != std::string_view::npos) {
        return false;
    }
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return true;
}

bool signature_holds(const std::string& public_key, const json& signed_text) {
    if (!signed_text.is_object() || !signed_text.contains("payload") ||
        !signed_text.contains("signature") || !signed_text["payload"].is_string() ||
        !signed_text["signature"].is_string()) {
        return false;
    }
    const auto key = decode_base64(public_key);
    const auto signature = decode_base64(signed_text["signature"].get<std::string>());
    return key && signature &&
           ed25519_verify(*key, signed_text["payload"].get<std::string>(), *signature);
}

// The three numbers of a version "major.minor.patch", or nothing for another form.
std::optional<std::array<unsigned, 3>> version_numbers(std::string_view version) {
    std::array<unsigned, 3> numbers{};
    const char* at = version.data();
    const char* const end = version.data() + version.size();
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        if (part > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        const auto [next, failure] = std::from_chars(at, end, numbers[part]);
        if (failure != std::errc()) {
            return std::nullopt;
        }
        at = next;
    }
    if (at != end) {
        return std::nullopt;
    }
    return numbers;
}

// The versions that each kind of change would give once `version` is the current release: the
// next patch, minor and major releases, each first offered as its first beta.
json versioning_options_after_release(std::string_view version) {
    const auto numbers = version_numbers(version);
    if (!numbers) {
        throw std::runtime_error("community API stand-in: release version " + std::string(version) +
                                 " is not major.minor.patch");
    }
    const auto [major, minor, patch] = *numbers;
    json options = json::object();
    for (const auto& [bump, next] : {std::pair{"patch", std::array{major, minor, patch + 1}},
                                     std::pair{"minor", std::array{major, minor + 1, 0U}},
                                     std::pair{"major", std::array{major + 1, 0U, 0U}}}) {
        const std::string release =
            std::to_string(next[0]) + "." + std::to_string(next[1]) + "." + std::to_string(next[2]);
        options[bump] = {{"release", release}, {"beta", release + "-beta.1"}};
    }
    return options;
}

// After the beta "X.Y.Z-beta.N", the next beta on the way to the same release is "-beta.N+1".
void advance_beta_option(json& options, std::string_view beta) {
    static constexpr std::string_view marker = "-beta.";
    const std::size_t found = beta.rfind(marker);
    if (found == std::string_view::npos) {
        return;
    }
    const std::string_view digits = beta.substr(found + marker.size());
    unsigned number = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (failure != std::errc() || end != digits.data() + digits.size()) {
        return;
    }
    for (auto& [bump, option] : options.items()) {
        if (option.value("release", "") == beta.substr(0, found)) {
            option["beta"] = std::string(beta.substr(0, found)) + std::string(marker) +
                             std::to_string(number + 1);
        }
    }
}

} // namespace

void CommunityApiStandin::route_administration() {
    route(Method::get, "/admin/modpack/history", &CommunityApiStandin::serve_history);
    route(Method::get, "/admin/modpack/updates", &CommunityApiStandin::serve_mod_updates);
    route(Method::post, "/admin/modpack/updates/apply", &CommunityApiStandin::apply_mod_updates);
    route(Method::put, R"(/admin/modpack/mods/([^/]+)/(audience|update-channel))",
          &CommunityApiStandin::set_mod_member);
    route(Method::delete_, R"(/admin/modpack/mods/([^/]+))", &CommunityApiStandin::remove_mod);
    route(Method::post, "/admin/modpack/mods", &CommunityApiStandin::upload_mod);
    route(Method::get, "/admin/minecraft-versions", &CommunityApiStandin::serve_minecraft_versions);
    route(Method::put, "/admin/modpack/settings", &CommunityApiStandin::store_modpack_settings);
    route(Method::post, "/admin/modpack/configs/batch", &CommunityApiStandin::store_configs);
    route(Method::delete_, "/admin/modpack/configs", &CommunityApiStandin::remove_config);
    route(Method::post, "/admin/modpack/publish/prepare",
          &CommunityApiStandin::prepare_publication);
    route(Method::post, "/admin/modpack/publish", &CommunityApiStandin::publish);
    route(Method::get, "/admin/servers", &CommunityApiStandin::serve_admin_servers);
    route(Method::put, "/admin/servers", &CommunityApiStandin::store_servers);
    route(Method::get, "/admin/resourcepack", &CommunityApiStandin::serve_pack_setting);
    route(Method::put, "/admin/resourcepack", &CommunityApiStandin::store_pack_setting);
    route(Method::get, "/admin/launcher", &CommunityApiStandin::serve_launcher_history);
    route(Method::get, "/admin/devices/signing-key", &CommunityApiStandin::serve_device_key);
    route(Method::post, "/login-images", &CommunityApiStandin::add_login_image);
    route(Method::delete_, R"(/login-images/([^/]+))", &CommunityApiStandin::remove_login_image);
    route(Method::post, "/welcome-image", &CommunityApiStandin::store_welcome_image);
    route(Method::delete_, "/welcome-image", &CommunityApiStandin::remove_welcome_image);
    // Last: every other administration address is recorded and answered 404, as the API does.
    for (const Method method : {Method::get, Method::post, Method::put, Method::delete_}) {
        route(method, R"(/admin/.*)", &CommunityApiStandin::refuse_unknown_route);
    }
}

void CommunityApiStandin::refuse_unknown_route(const httplib::Request&,
                                               httplib::Response& response) {
    send_error(response, 404, "Route inconnue.");
}

json CommunityApiStandin::modpack_view() const {
    std::scoped_lock lock(mutex_);
    return modpack_view_;
}

void CommunityApiStandin::set_publisher_key(std::string public_key) {
    std::scoped_lock lock(mutex_);
    publisher_key_ = std::move(public_key);
}

void CommunityApiStandin::put_draft_config(std::string path, std::string content) {
    std::scoped_lock lock(mutex_);
    modpack_view_["configs"].push_back(
        {{"path", std::move(path)}, {"content", std::move(content)}});
}

std::optional<std::string> CommunityApiStandin::served_envelope(bool beta) const {
    std::scoped_lock lock(mutex_);
    return beta ? beta_envelope_ : release_envelope_;
}

void CommunityApiStandin::serve_history(const httplib::Request& request,
                                        httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    std::scoped_lock lock(mutex_);
    send_json(response, modpack_history_);
}

void CommunityApiStandin::serve_mod_updates(const httplib::Request& request,
                                            httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    std::scoped_lock lock(mutex_);
    json mods = json::array();
    for (const json& mod : modpack_view_["draft"]["mods"]) {
        json entry = {{"id", mod["id"]}, {"status", "up-to-date"}};
        if (mod["id"] == "sodium" && mod["version"] == "0.6.13+mc1.21.4") {
            entry["status"] = "update";
            entry["latest"] = {
                {"version", "0.6.14+mc1.21.4"}, {"type", "release"}, {"minecraft", {"1.21.4"}}};
        }
        mods.push_back(std::move(entry));
    }
    send_json(response, json{{"mods", std::move(mods)},
                             {"fabric",
                              {{"minecraftVersion", modpack_view_["draft"]["minecraftVersion"]},
                               {"latest", "0.16.14"},
                               {"published", "0.16.10"}}}});
}

void CommunityApiStandin::apply_mod_updates(const httplib::Request& request,
                                            httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    std::optional<json> ids;
    if (!request.body.empty() || request.has_header("Content-Type")) {
        const auto body = json_object_body(request, response);
        if (!body) {
            return;
        }
        if (!body->contains("ids") || !(*body)["ids"].is_array()) {
            send_error(response, 400, "Le champ « ids » est attendu.");
            return;
        }
        ids = (*body)["ids"];
    }
    std::scoped_lock lock(mutex_);
    json errors = json::array();
    json updated = json::array();
    const json wanted = ids ? *ids : json::array({"sodium"});
    for (const json& id : wanted) {
        const auto mod = id.is_string() ? find_mod(modpack_view_, id.get<std::string>())
                                        : modpack_view_["draft"]["mods"].end();
        if (mod == modpack_view_["draft"]["mods"].end()) {
            errors.push_back(dump_compact(id) + " : mod inconnu");
        } else if (id == "sodium" && (*mod)["version"] == "0.6.13+mc1.21.4") {
            (*mod)["version"] = "0.6.14+mc1.21.4";
            (*mod)["file"] = "sodium-fabric-0.6.14+mc1.21.4.jar";
            updated.push_back("Sodium 0.6.14+mc1.21.4");
        }
    }
    send_json(response, json{{"view", modpack_view_},
                             {"errors", std::move(errors)},
                             {"updated", std::move(updated)}});
}

void CommunityApiStandin::set_mod_member(const httplib::Request& request,
                                         httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    const bool audience = request.matches[2] == "audience";
    const std::string key = audience ? "audience" : "channel";
    const json value = body->value(key, json());
    if (audience ? !is_audience(value) : (value != "any" && value != "release")) {
        send_error(response, 400, "Valeur refusée : " + dump_compact(value) + ".");
        return;
    }
    std::scoped_lock lock(mutex_);
    const auto mod = find_mod(modpack_view_, request.matches[1].str());
    if (mod == modpack_view_["draft"]["mods"].end()) {
        send_error(response, 404, "Mod introuvable.");
        return;
    }
    (*mod)[audience ? "audience" : "updateChannel"] = value;
    send_json(response, modpack_view_);
}

void CommunityApiStandin::remove_mod(const httplib::Request& request, httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    std::scoped_lock lock(mutex_);
    const auto mod = find_mod(modpack_view_, request.matches[1].str());
    if (mod == modpack_view_["draft"]["mods"].end()) {
        send_error(response, 404, "Mod introuvable.");
        return;
    }
    const json removed_id = (*mod)["id"];
    modpack_view_["draft"]["mods"].erase(mod);
    // What the removed mod needed is no longer missing.
    json& issues = modpack_view_["dependencyIssues"];
    if (issues.is_array()) {
        std::erase_if(issues.get_ref<json::array_t&>(), [&removed_id](const json& issue) {
            return issue.value("mod", json()) == removed_id;
        });
    }
    send_json(response, modpack_view_);
}

void CommunityApiStandin::upload_mod(const httplib::Request& request, httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    if (request.get_header_value("Content-Type") != "application/java-archive") {
        send_error(response, 415, "Archive Java attendue.");
        return;
    }
    if (request.body.size() > max_jar_upload) {
        send_error(response, 413, "Fichier trop volumineux.");
        return;
    }
    if (!request.body.starts_with("PK\x03\x04")) {
        send_error(response, 400, "Ce n'est pas une archive jar.");
        return;
    }
    const std::string file = request.get_param_value("filename");
    const json audience =
        request.has_param("audience") ? json(request.get_param_value("audience")) : json("all");
    if (file.empty() || !is_audience(audience)) {
        send_error(response, 400, "Nom de fichier ou public refusé.");
        return;
    }
    std::string id = file.substr(0, file.size() - std::min<std::size_t>(file.size(), 4));
    std::ranges::transform(id, id.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::scoped_lock lock(mutex_);
    json& mods = modpack_view_["draft"]["mods"];
    if (std::ranges::any_of(mods, [&file, &id](const json& mod) {
            return mod["file"] == file || mod["id"] == id;
        })) {
        send_error(response, 409, "Ce mod est déjà dans le brouillon.");
        return;
    }
    mods.push_back({{"id", id},
                    {"name", id},
                    {"version", "1.0.0"},
                    {"file", file},
                    {"size", request.body.size()},
                    {"sha256", sha256_hex(request.body)},
                    {"audience", audience},
                    {"compatible", nullptr},
                    {"minecraft", ""},
                    {"provides", json::array()}});
    send_json(response, modpack_view_, 201);
}

void CommunityApiStandin::serve_minecraft_versions(const httplib::Request& request,
                                                   httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const std::string snapshots = request.get_param_value("snapshots");
    if (snapshots != "0" && snapshots != "1") {
        send_error(response, 400, "Paramètre « snapshots » attendu.");
        return;
    }
    json versions = json::array();
    for (const auto& [id, type] : std::array<std::pair<const char*, const char*>, 3>{
             {{"1.21.5", "release"}, {"25w14a", "snapshot"}, {"1.21.4", "release"}}}) {
        if (snapshots == "1" || std::string_view(type) != "snapshot") {
            versions.push_back({{"id", id}, {"type", type}});
        }
    }
    send_json(response, json{{"versions", std::move(versions)}});
}

void CommunityApiStandin::store_modpack_settings(const httplib::Request& request,
                                                 httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    const json version = body->value("minecraftVersion", json());
    if (!version.is_null() && !version.is_string()) {
        send_error(response, 400, "Version de Minecraft refusée.");
        return;
    }
    std::scoped_lock lock(mutex_);
    modpack_view_["draft"]["minecraftVersion"] = version;
    send_json(response, modpack_view_);
}

void CommunityApiStandin::store_configs(const httplib::Request& request,
                                        httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    if (!body->contains("files") || !(*body)["files"].is_array() || !body->contains("replace") ||
        !(*body)["replace"].is_boolean()) {
        send_error(response, 400, "Les champs « files » et « replace » sont attendus.");
        return;
    }
    json errors = json::array();
    json accepted = json::array();
    for (const json& file : (*body)["files"]) {
        const json path = file.value("path", json());
        if (!path.is_string() || !file.value("content", json()).is_string()) {
            errors.push_back("Fichier de configuration mal formé.");
        } else if (!is_plain_relative_path(path.get<std::string>())) {
            errors.push_back(path.get<std::string>() + " : chemin refusé.");
        } else {
            accepted.push_back({{"path", path}, {"content", file["content"]}});
        }
    }
    std::scoped_lock lock(mutex_);
    json& configs = modpack_view_["configs"];
    if ((*body)["replace"].get<bool>()) {
        configs = json::array();
    }
    for (json& file : accepted) {
        if (const auto found = std::ranges::find_if(
                configs, [&file](const json& config) { return config["path"] == file["path"]; });
            found != configs.end()) {
            *found = std::move(file);
        } else {
            configs.push_back(std::move(file));
        }
    }
    send_json(response, json{{"view", modpack_view_}, {"errors", std::move(errors)}});
}

void CommunityApiStandin::remove_config(const httplib::Request& request,
                                        httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const std::string path = request.get_param_value("path");
    std::scoped_lock lock(mutex_);
    json& configs = modpack_view_["configs"];
    const auto found = std::ranges::find_if(
        configs, [&path](const json& config) { return config["path"] == path; });
    if (found == configs.end()) {
        send_error(response, 404, "Fichier de configuration introuvable.");
        return;
    }
    configs.erase(found);
    send_json(response, modpack_view_);
}

void CommunityApiStandin::prepare_publication(const httplib::Request& request,
                                              httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    const json channel = body->value("channel", json());
    const json bump = body->value("bump", json());
    if ((channel != "release" && channel != "beta") ||
        (bump != "patch" && bump != "minor" && bump != "major")) {
        send_error(response, 400, "Canal ou type de version refusé.");
        return;
    }
    std::scoped_lock lock(mutex_);
    const json& draft = modpack_view_["draft"];
    const json next =
        modpack_view_["versioning"]["options"][bump.get<std::string>()][channel.get<std::string>()];
    // The manifest of each audience, written with indentation and accents so that a signature
    // over anything but its exact bytes shows.
    const auto manifest_for = [&](std::string_view audience) {
        json mods = json::array();
        for (const json& mod : draft["mods"]) {
            if (reaches(mod, audience)) {
                mods.push_back({{"id", mod["id"]},
                                {"name", mod["name"]},
                                {"version", mod["version"]},
                                {"file", mod["file"]},
                                {"sha256", mod.value("sha256", sha256_hex(mod.value("file", "")))},
                                {"size", mod["size"]}});
            }
        }
        json configs = json::array();
        for (const json& config : modpack_view_["configs"]) {
            configs.push_back({{"path", config["path"]}, {"content", config["content"]}});
        }
        const json manifest = {{"version", next},
                               {"revision", 7},
                               {"publishedAt", "2025-12-01T18:00:00Z"},
                               {"minecraftVersion", draft["minecraftVersion"]},
                               {"fabricLoaderVersion", "0.16.14"},
                               {"notes", "Publié par l'équipe — « " + std::string(audience) + " »"},
                               {"mods", std::move(mods)},
                               {"configs", std::move(configs)}};
        return manifest.dump(2);
    };
    Prepared prepared{channel.get<std::string>(),
                      manifest_for("all"),
                      {{"staff", manifest_for("staff")}, {"host", manifest_for("host")}},
                      json::object({{"version", next},
                                    {"channel", channel},
                                    {"minecraftVersion", draft["minecraftVersion"]},
                                    {"fabricLoaderVersion", "0.16.14"},
                                    {"modCount", draft["mods"].size()},
                                    {"publishedAt", "2025-12-01"}})};
    json reply = {{"payload", prepared.payload},
                  {"variants", prepared.variants},
                  {"signatureRequired", true}};
    reply["variants"]["revision"] = 7;
    prepared_ = std::move(prepared);
    send_json(response, reply);
}

void CommunityApiStandin::publish(const httplib::Request& request, httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    std::scoped_lock lock(mutex_);
    if (!publisher_key_ || !prepared_) {
        send_error(response, 409, "Aucune publication préparée ou clé publique non configurée.");
        return;
    }
    const json variants = body->value("variants", json());
    bool signed_as_prepared = (*body)["payload"] == prepared_->payload &&
                              signature_holds(*publisher_key_, *body) && variants.is_object() &&
                              variants.size() == prepared_->variants.size();
    for (const auto& [name, text] : prepared_->variants.items()) {
        const auto sent = variants.is_object() ? variants.find(name) : variants.end();
        signed_as_prepared = signed_as_prepared && sent != variants.end() &&
                             (*sent)["payload"] == text && signature_holds(*publisher_key_, *sent);
    }
    if (!signed_as_prepared) {
        send_error(response, 400, "Signature du modpack invalide.");
        return;
    }
    const json envelope = {{"payload", (*body)["payload"]}, {"signature", (*body)["signature"]}};
    const bool beta = prepared_->channel == "beta";
    (beta ? beta_envelope_ : release_envelope_) = envelope.dump();
    json& entries = modpack_history_["entries"];
    entries.insert(entries.begin(), prepared_->history_entry);
    // As the community does, the channel's current version moves to the published one and the
    // versions offered next follow it.
    const json& entry = prepared_->history_entry;
    const std::string version = entry["version"].get<std::string>();
    modpack_view_[prepared_->channel] = {{"version", version},
                                         {"minecraftVersion", entry["minecraftVersion"]},
                                         {"fabricLoaderVersion", entry["fabricLoaderVersion"]}};
    modpack_view_["unpublished"][prepared_->channel] = false;
    json& versioning = modpack_view_["versioning"];
    if (beta) {
        advance_beta_option(versioning["options"], version);
    } else {
        versioning["options"] = versioning_options_after_release(version);
        versioning["hasRelease"] = true;
    }
    prepared_.reset();
    send_json(response, modpack_view_);
}

void CommunityApiStandin::serve_admin_servers(const httplib::Request& request,
                                              httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    std::scoped_lock lock(mutex_);
    send_json(response, servers_);
}

void CommunityApiStandin::store_servers(const httplib::Request& request,
                                        httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    json servers = body->value("servers", json());
    const bool well_formed =
        servers.is_array() && std::ranges::all_of(servers, [](const json& server) {
            return server.is_object() && server.value("name", json()).is_string() &&
                   server.value("address", json()).is_string();
        });
    if (!well_formed) {
        send_error(response, 400, "Liste de serveurs invalide.");
        return;
    }
    std::scoped_lock lock(mutex_);
    std::uint32_t next = 1;
    for (json& server : servers) {
        if (!server.contains("id")) {
            server["id"] = "serveur-" + std::to_string(next++);
        }
    }
    servers_ = {{"servers", std::move(servers)}};
    send_json(response, servers_);
}

void CommunityApiStandin::serve_pack_setting(const httplib::Request& request,
                                             httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    std::scoped_lock lock(mutex_);
    send_json(response, pack_setting_);
}

void CommunityApiStandin::store_pack_setting(const httplib::Request& request,
                                             httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    const auto body = json_object_body(request, response);
    if (!body) {
        return;
    }
    const json mode = body->value("mode", json());
    const json url = body->value("url", json());
    if ((mode != "auto" && mode != "manual") || !(url.is_null() || url.is_string())) {
        send_error(response, 400, "Réglage du pack de ressources invalide.");
        return;
    }
    std::scoped_lock lock(mutex_);
    pack_setting_ = {{"mode", mode}, {"url", url}};
    send_json(response, pack_setting_);
}

void CommunityApiStandin::serve_launcher_history(const httplib::Request& request,
                                                 httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    send_json(
        response,
        json{{"entries",
              {{{"version", "1.12.3"}, {"publishedAt", "2025-11-20"}, {"notes", "Correctifs."}},
               {{"version", "1.12.2"}, {"publishedAt", "2025-10-02"}, {"notes", ""}}}}});
}

void CommunityApiStandin::serve_device_key(const httplib::Request& request,
                                           httplib::Response& response) {
    if (!require(Role::host, request, response)) {
        return;
    }
    send_json(response, json{{"publicKey", encode_base64(std::string(32, '\x2a'))}});
}

void CommunityApiStandin::add_login_image(const httplib::Request& request,
                                          httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    if (request.get_header_value("Content-Type") != "application/octet-stream") {
        send_error(response, 415, "Octets d'image attendus.");
        return;
    }
    if (request.body.empty() || request.body.size() > largest_admin_picture) {
        send_error(response, 413, "Image trop lourde.");
        return;
    }
    const bool jpeg = request.body.starts_with("\xff\xd8\xff");
    std::scoped_lock lock(mutex_);
    std::array<char, 25> digits{};
    std::snprintf(digits.data(), digits.size(), "%024x", next_login_image_++);
    const std::string id = std::string(digits.data()) + (jpeg ? ".jpg" : ".png");
    const json image = {
        {"id", id}, {"url", "/content/images/" + id}, {"bytes", request.body.size()}};
    login_images_["images"].push_back(image);
    pictures_.insert_or_assign(id, request.body);
    send_json(response, image, 201);
}

void CommunityApiStandin::remove_login_image(const httplib::Request& request,
                                             httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    const std::string id = request.matches[1];
    std::scoped_lock lock(mutex_);
    json& images = login_images_["images"];
    const auto found =
        std::ranges::find_if(images, [&id](const json& image) { return image["id"] == id; });
    if (found == images.end()) {
        send_error(response, 404, "Image introuvable.");
        return;
    }
    images.erase(found);
    send_json(response, json{{"deleted", id}});
}

void CommunityApiStandin::store_welcome_image(const httplib::Request& request,
                                              httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    if (request.get_header_value("Content-Type") != "application/octet-stream") {
        send_error(response, 415, "Octets d'image attendus.");
        return;
    }
    if (request.body.empty() || request.body.size() > largest_admin_picture) {
        send_error(response, 413, "Image trop lourde.");
        return;
    }
    std::scoped_lock lock(mutex_);
    const json image = {{"id", "wi-nouvelle"},
                        {"url", "/content/images/wi-nouvelle"},
                        {"bytes", request.body.size()}};
    welcome_image_ = {{"image", image}};
    pictures_.insert_or_assign("wi-nouvelle", request.body);
    send_json(response, image, 201);
}

void CommunityApiStandin::remove_welcome_image(const httplib::Request& request,
                                               httplib::Response& response) {
    if (!require(Role::staff, request, response)) {
        return;
    }
    std::scoped_lock lock(mutex_);
    welcome_image_ = {{"image", nullptr}};
    send_json(response, json{{"deleted", true}});
}

} // namespace qv::standins
