#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::standins {

struct SampleGameOptions {
    std::string mirror_base;      // "https://127.0.0.1:<port>" of the GameMirror serving the files
    std::size_t extra_assets = 0; // more asset objects, each with its own content
    std::size_t extra_asset_size = 0; // bytes of each extra object
    // When set, the runtime's "bin/java" starts this program with its own arguments.
    std::filesystem::path java_program{};
};

// A small game as the publisher and the Fabric service would describe it, every file with its
// real SHA-1 and size: the version manifest (three versions, one of them with a version file),
// the version file (libraries of every kind the install handles: plain artifacts, Linux and
// Windows natives behind rules, a Maven-layout library whose base ends with "//", a classifier
// with "@zip", one with neither artifact nor address, one whose key the Fabric profile already
// took), the Fabric profile, the asset index (two objects share one hash), the Java runtime index
// (a "linux" runtime; the "windows-x64" one has no entry) and the runtime's manifest (a folder, an
// executable "bin/java", a plain file and a link "bin/javaw"), the libraries, the client jar and
// the log configuration.
//
// "bin/java" is a shell script that prints `java_version_line` and a line end on standard output,
// or, with `java_program` set, one that replaces itself with that program.
struct SampleGame {
    std::map<std::string, std::string> files; // mirror path ("/...") to bytes
    // QUORVEL_TEST_SERVICE_... variables and the addresses that point the launcher at the mirror.
    std::vector<std::pair<std::string, std::string>> service_environment;
    std::string minecraft_version;
    std::string fabric_loader_version;
    std::string java_component;
};

inline constexpr std::string_view java_version_line = R"(openjdk version "21.0.3" 2024-04-16 LTS)";

SampleGame make_sample_game(const SampleGameOptions& options);

// Sets the game's service variables in this process (setenv), for tests.
void apply_service_environment(const SampleGame& game);

// An empty ZIP archive (its end record alone) whose comment tells the files apart.
std::string placeholder_jar(std::string_view comment);

} // namespace qv::standins
