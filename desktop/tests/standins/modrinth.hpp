#pragma once

#include "core/json.hpp"
#include "standins/game_mirror.hpp"
#include "standins/scripted_service.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::standins {

// One file of a release in the stand-in Modrinth's catalogue.
struct ModrinthFileEntry {
    std::string filename;
    std::string bytes; // what the download host serves
    bool primary = true;
    // The SHA-512 the catalogue gives; empty: that of `bytes`. Another one plays a download that
    // does not match the catalogue.
    std::string sha512{};
    // The file's address; empty: its place on the download host (download_path).
    std::string url{};
};

// One release of a project in the catalogue.
struct ModrinthRelease {
    std::string project_id;
    std::string id;
    std::string version_number;
    std::string date_published; // "2026-03-02T10:00:00.000000Z"; the newest date wins
    std::vector<std::string> game_versions;
    std::vector<std::string> loaders{"fabric"};
    std::string version_type = "release";
    std::vector<ModrinthFileEntry> files;
};

// The Modrinth API (service "modrinth-api", under "/v2" like the real one) and its download host
// (service "modrinth-cdn"), answering from a catalogue that the test fills:
// - POST /v2/version_files with {"hashes", "algorithm"} ("sha1" or "sha512"): for each known
//   digest, its file's release;
// - POST /v2/version_files/update with also "loaders" and "game_versions" (each optional): for each
//   known digest, the newest release of its file's project that has one of the loaders and one of
//   the game versions asked for (the later-added one among releases of the same date).
// Replies carry the members the real API sends beyond those the launcher reads. Every API request
// is recorded; besides the scripts of ScriptedService, one question can be scripted alone.
//
// The download host is a GameMirror: each release file lies at download_path, and the mirror's
// scripts play slow, cut, refused or endless bodies there. Thread-safe.
class ModrinthStandin : public ScriptedService {
  public:
    static constexpr std::string_view api_root = "/v2";
    static constexpr std::string_view version_files_path = "/v2/version_files";
    static constexpr std::string_view update_path = "/v2/version_files/update";

    // The three questions that the launcher asks, told apart by path and body.
    enum class Question : std::uint8_t {
        files,                   // /version_files
        update_for_game_version, // /version_files/update with "game_versions"
        update_any_version,      // /version_files/update without
    };

    // Registers the API's routes on `api`, which must not be started yet. `downloads` serves the
    // release files; its server must be started before releases are added.
    ModrinthStandin(StandinServer& api, GameMirror& downloads);

    // The API's base address, for QUORVEL_TEST_SERVICE_MODRINTH_API.
    std::string api_url() const { return server_.url(api_root); }
    // The download host's address, for QUORVEL_TEST_SERVICE_MODRINTH_CDN.
    std::string download_url() const { return downloads_.url(""); }
    // Both variables with their addresses.
    std::vector<std::pair<std::string, std::string>> service_environment() const;

    // Adds a release to the catalogue and its files to the download host.
    void add_release(ModrinthRelease release);
    // The release as the API describes it.
    json release_json(std::string_view release_id) const;

    // "/data/<project>/versions/<release>/<filename>": where the download host serves a file.
    static std::string download_path(const ModrinthRelease& release, const ModrinthFileEntry& file);
    // The address of `path` on the download host's server called by another name ("localhost"
    // in place of "127.0.0.1"): reachable, trusted, but not the download host.
    std::string other_host_url(std::string_view path) const;

    // Answers every later `question` with `reply`, unless a script of ScriptedService answers.
    void script_question(Question question, ScriptedReply reply);
    // Back to the normal answers, for every question.
    void clear_script();

    GameMirror& downloads() { return downloads_; }

  private:
    struct Entry {
        ModrinthRelease release;
        json description;
        std::vector<std::string> sha1s;
        std::vector<std::string> sha512s;
    };

    void answer(const httplib::Request& request, httplib::Response& response, bool update);
    // The catalogue entry holding a file of that digest; null when none does.
    const Entry* owner_of(std::string_view algorithm, std::string_view digest) const;
    const Entry* newest_of(const std::string& project_id, const json& question) const;

    GameMirror& downloads_;
    mutable std::mutex mutex_;
    std::vector<Entry> catalogue_;
    std::map<Question, ScriptedReply> question_scripts_;
};

} // namespace qv::standins
