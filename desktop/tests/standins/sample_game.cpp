#include "standins/sample_game.hpp"

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"

#include <cstdint>
#include <cstdlib>

namespace qv::standins {

namespace {

constexpr const char* minecraft_version = "1.21.1";
constexpr const char* fabric_loader_version = "0.16.10";
constexpr const char* java_component = "java-runtime-delta";
constexpr const char* asset_index_id = "17";

constexpr const char* manifest_path = "/mc/game/version_manifest_v2.json";
constexpr const char* runtime_index_path = "/v1/products/java-runtime/all.json";
constexpr const char* fabric_meta_root = "/fabric-meta";
constexpr const char* assets_root = "/resources";

// Puts the files on the mirror and describes them as the documents do.
class SampleMirror {
  public:
    explicit SampleMirror(std::string base, std::map<std::string, std::string>& files)
        : base_(std::move(base)), files_(files) {}

    std::string url(const std::string& path) const { return base_ + path; }

    void put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }

    // {"sha1", "size", "url"} of a file put at `path`.
    json file_ref(const std::string& path, std::string bytes) {
        json ref = {{"sha1", sha1_hex(bytes)}, {"size", bytes.size()}, {"url", url(path)}};
        put(path, std::move(bytes));
        return ref;
    }

    // A library described by its "downloads" "artifact".
    json artifact_library(const std::string& name, const std::string& library_path) {
        json artifact = file_ref("/libraries/" + library_path, placeholder_jar(name));
        artifact["path"] = library_path;
        return {{"name", name}, {"downloads", {{"artifact", artifact}}}};
    }

    // A library found in a Maven repository under `root`, whose address is written `root_url`.
    json maven_library(const std::string& name, const std::string& root,
                       const std::string& root_url, const std::string& library_path) {
        const std::string bytes = placeholder_jar(name);
        json library = {
            {"name", name}, {"url", root_url}, {"sha1", sha1_hex(bytes)}, {"size", bytes.size()}};
        put(root + "/" + library_path, bytes);
        return library;
    }

  private:
    std::string base_;
    std::map<std::string, std::string>& files_;
};

json os_rule(const char* name) {
    return json::array({{{"action", "allow"}, {"os", {{"name", name}}}}});
}

json fabric_profile(SampleMirror& mirror) {
    const std::string maven = mirror.url("/fabric-maven/");
    return {
        {"id", std::string("fabric-loader-") + fabric_loader_version + "-" + minecraft_version},
        {"inheritsFrom", minecraft_version},
        {"releaseTime", "2025-01-10T10:00:00+0000"},
        {"type", "release"},
        {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
        {"arguments",
         {{"game", json::array()},
          {"jvm", json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}}},
        {"libraries",
         {mirror.maven_library("org.ow2.asm:asm:9.7.1", "/fabric-maven", maven,
                               "org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"),
          mirror.maven_library(std::string("net.fabricmc:fabric-loader:") + fabric_loader_version,
                               "/fabric-maven", maven,
                               std::string("net/fabricmc/fabric-loader/") + fabric_loader_version +
                                   "/fabric-loader-" + fabric_loader_version + ".jar")}}};
}

json game_libraries(SampleMirror& mirror) {
    json natives_linux =
        mirror.artifact_library("org.lwjgl:lwjgl:3.3.3:natives-linux",
                                "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar");
    natives_linux["rules"] = os_rule("linux");
    json natives_windows =
        mirror.artifact_library("org.lwjgl:lwjgl:3.3.3:natives-windows",
                                "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-windows.jar");
    natives_windows["rules"] = os_rule("windows");
    const std::string maven = mirror.url("/maven//");
    return {
        mirror.artifact_library("com.mojang:brigadier:1.3.10",
                                "com/mojang/brigadier/1.3.10/brigadier-1.3.10.jar"),
        natives_linux,
        natives_windows,
        mirror.artifact_library("org.ow2.asm:asm:9.6", "org/ow2/asm/asm/9.6/asm-9.6.jar"),
        mirror.maven_library("io.quorvel.sample:textures:2.0", "/maven", maven,
                             "io/quorvel/sample/textures/2.0/textures-2.0.jar"),
        mirror.maven_library("io.quorvel.sample:shaders:1.0:assets@zip", "/maven", maven,
                             "io/quorvel/sample/shaders/1.0/shaders-1.0-assets.zip"),
        {{"name", "io.quorvel.sample:absent:1.0"},
         {"downloads", {{"classifiers", {{"sources", {{"path", "absent-sources.jar"}}}}}}}},
    };
}

// Distinct bytes for each extra object.
std::string extra_asset(std::size_t number, std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(number) * 2654435761U + 1U;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24U);
    }
    return bytes;
}

json asset_index(SampleMirror& mirror, const SampleGameOptions& options) {
    json objects = json::object();
    const auto add = [&](const std::string& name, const std::string& bytes) {
        const std::string hash = sha1_hex(bytes);
        mirror.put(std::string(assets_root) + "/" + hash.substr(0, 2) + "/" + hash, bytes);
        objects[name] = {{"hash", hash}, {"size", bytes.size()}};
    };
    const std::string icon = "icône du jeu";
    add("icons/icon_16x16.png", icon);
    add("minecraft/lang/fr_fr.json", R"({"menu.quit": "Quitter le jeu"})");
    add("minecraft/icons/icon_16x16.png", icon);
    add("minecraft/sounds/ambient/cave1.ogg", "OggS sample cave sound");
    for (std::size_t n = 0; n < options.extra_assets; ++n) {
        add("quorvel/extra/" + std::to_string(n) + ".bin",
            extra_asset(n, options.extra_asset_size));
    }
    return {{"objects", objects}};
}

// Quoted for the shell: inside single quotes only the quote itself needs care.
std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string java_script(const SampleGameOptions& options) {
    if (options.java_program.empty()) {
        return "#!/bin/sh\necho '" + std::string(java_version_line) + "'\n";
    }
    return "#!/bin/sh\nexec " + shell_quoted(options.java_program.string()) + " \"$@\"\n";
}

json runtime_manifest(SampleMirror& mirror, const SampleGameOptions& options) {
    const std::string root = std::string("/runtime/") + java_component + "/";
    const auto file = [&](const std::string& path, std::string bytes, bool executable) {
        return json{{"downloads", {{"raw", mirror.file_ref(root + path, std::move(bytes))}}},
                    {"executable", executable},
                    {"type", "file"}};
    };
    return {{"files",
             {{"bin", {{"type", "directory"}}},
              {"bin/java", file("bin/java", java_script(options), true)},
              {"bin/javaw", {{"target", "java"}, {"type", "link"}}},
              {"release", file("release", "JAVA_VERSION=\"21.0.3\"\n", false)}}}};
}

json runtime_index(SampleMirror& mirror, const SampleGameOptions& options) {
    const std::string manifest_path = std::string("/v1/packages/") + java_component + ".json";
    const json entry = {
        {"availability", {{"group", 1}, {"progress", 100}}},
        {"manifest",
         mirror.file_ref(manifest_path, dump_pretty(runtime_manifest(mirror, options)))},
        {"version", {{"name", "21.0.3"}, {"released", "2024-04-16T00:00:00+00:00"}}}};
    return {{"gamecore", json::object()},
            {"linux", {{java_component, json::array({entry})}, {"jre-legacy", json::array()}}},
            {"windows-x64", {{java_component, json::array()}}}};
}

json game_version(SampleMirror& mirror, const SampleGameOptions& options) {
    const std::string log_config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration status=\"WARN\"/>\n";
    json logging_file = mirror.file_ref("/v1/objects/client-1.21.2.xml", log_config);
    logging_file["id"] = "client-1.21.2.xml";
    json index_ref =
        mirror.file_ref(std::string("/v1/packages/indexes/") + asset_index_id + ".json",
                        dump_pretty(asset_index(mirror, options)));
    index_ref["id"] = asset_index_id;
    return {
        {"id", minecraft_version},
        {"type", "release"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"arguments",
         {{"game",
           {"--username",
            "${auth_player_name}",
            "--accessToken",
            "${auth_access_token}",
            {{"rules",
              json::array({{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}})},
             {"value", "--demo"}}}},
          {"jvm",
           {{{"rules", os_rule("osx")}, {"value", json::array({"-XstartOnFirstThread"})}},
            "-Djava.library.path=${natives_directory}",
            "-cp",
            "${classpath}"}}}},
        {"assetIndex", index_ref},
        {"downloads",
         {{"client",
           mirror.file_ref("/v1/objects/client-1.21.1.jar", placeholder_jar("client 1.21.1"))}}},
        {"javaVersion", {{"component", java_component}, {"majorVersion", 21}}},
        {"libraries", game_libraries(mirror)},
        {"logging",
         {{"client",
           {{"argument", "-Dlog4j.configurationFile=${path}"},
            {"file", logging_file},
            {"type", "log4j2-xml"}}}}},
    };
}

json version_manifest(SampleMirror& mirror, const SampleGameOptions& options) {
    const auto entry = [&](const char* id, const std::string& url) {
        return json{{"id", id}, {"type", "release"}, {"url", url}};
    };
    const std::string version_path = std::string("/v1/packages/") + minecraft_version + ".json";
    mirror.put(version_path, dump_pretty(game_version(mirror, options)));
    const json versions = {
        entry("1.21.2", mirror.url("/v1/packages/1.21.2.json")),
        entry(minecraft_version, mirror.url(version_path)),
        entry("1.20.6", mirror.url("/v1/packages/1.20.6.json")),
    };
    return {{"latest", {{"release", "1.21.2"}, {"snapshot", "1.21.2"}}}, {"versions", versions}};
}

} // namespace

std::string placeholder_jar(std::string_view comment) {
    std::string bytes("PK\x05\x06", 4);
    bytes.append(16, '\0');
    bytes.push_back(static_cast<char>(comment.size() & 0xFFU));
    bytes.push_back(static_cast<char>(comment.size() >> 8U));
    return bytes.append(comment);
}

SampleGame make_sample_game(const SampleGameOptions& options) {
    SampleGame game{.files = {},
                    .service_environment = {},
                    .minecraft_version = minecraft_version,
                    .fabric_loader_version = fabric_loader_version,
                    .java_component = java_component};
    SampleMirror mirror(options.mirror_base, game.files);
    mirror.put(manifest_path, dump_pretty(version_manifest(mirror, options)));
    mirror.put(std::string(fabric_meta_root) + "/v2/versions/loader/" + minecraft_version + "/" +
                   fabric_loader_version + "/profile/json",
               dump_pretty(fabric_profile(mirror)));
    mirror.put(runtime_index_path, dump_pretty(runtime_index(mirror, options)));
    game.service_environment = {
        {service_address_variable("version-manifest"), mirror.url(manifest_path)},
        {service_address_variable("java-runtime-index"), mirror.url(runtime_index_path)},
        {service_address_variable("fabric-meta"), mirror.url(fabric_meta_root)},
        {service_address_variable("assets"), mirror.url(assets_root)},
    };
    return game;
}

void apply_service_environment(const SampleGame& game) {
    for (const auto& [name, value] : game.service_environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

} // namespace qv::standins
