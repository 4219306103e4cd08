#include "admin/mod_upload.hpp"

#include "admin/admin_request.hpp"
#include "core/files.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"
#include "install/modpack.hpp"

#include <system_error>
#include <utility>

namespace qv::admin {

namespace {

bool has_jar_name(std::string_view name) {
    return name.size() > 3 && ascii_lower(name).ends_with(".jar");
}

// Why the file cannot go, or its bytes.
qv::Expected<std::string, std::string> read_jar(const std::filesystem::path& path) {
    auto bytes = read_regular_file(path, largest_mod_jar, LinkRule::follow);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) {
            return tl::unexpected("fichier trop volumineux (" + byte_cap_text(largest_mod_jar) +
                                  " maximum).");
        }
        return tl::unexpected(bytes.error().message());
    }
    return std::move(*bytes);
}

} // namespace

Result<json> upload_mod_jars(const AuthConfig& config, std::string_view token,
                             const std::vector<std::filesystem::path>& paths,
                             const std::optional<std::string>& audience) {
    json errors = json::array();
    for (const std::filesystem::path& path : paths) {
        const std::string name = decode_utf8_lossy(path.filename().native());
        const auto refuse = [&errors, &name](std::string_view reason) {
            errors.push_back(name + " : " + std::string(reason));
        };
        if (!has_jar_name(name)) {
            refuse("ce n'est pas un fichier .jar.");
            continue;
        }
        // The players' launchers would refuse the whole modpack for this one name.
        if (!game::is_allowed_mod_file(name)) {
            refuse("nom de fichier refusé par le launcher des joueurs (" +
                   std::string(game::mod_file_rule_text) + ") : renommez le fichier.");
            continue;
        }
        auto bytes = read_jar(path);
        if (!bytes) {
            refuse(bytes.error());
            continue;
        }
        FormPairs query = {{"filename", name}};
        if (audience) {
            query.emplace_back("audience", *audience);
        }
        auto sent = admin_request(config, token, HttpMethod::post, "/admin/modpack/mods", query,
                                  AdminBody::of_jar(std::move(*bytes)));
        if (!sent) {
            refuse(sent.error().message);
        }
    }
    auto view = admin_request(config, token, HttpMethod::get, "/admin/modpack");
    if (!view) {
        return view;
    }
    json result = json::object();
    result["view"] = std::move(*view);
    result["errors"] = std::move(errors);
    return result;
}

Result<json> admin_add_mods(const AuthConfig& config, SessionState& session,
                            const std::vector<std::string>& paths,
                            const std::optional<std::string>& audience) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    const std::vector<std::filesystem::path> files(paths.begin(), paths.end());
    return upload_mod_jars(config, *token, files, audience);
}

Result<json> admin_pick_mods(Shell& app, const AuthConfig& config, SessionState& session,
                             const std::optional<std::string>& audience) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    auto picked = ask_for_mod_jars(app);
    if (!picked) {
        return tl::unexpected(std::move(picked).error());
    }
    if (!*picked) {
        return json(nullptr);
    }
    return upload_mod_jars(config, *token, **picked, audience);
}

} // namespace qv::admin
