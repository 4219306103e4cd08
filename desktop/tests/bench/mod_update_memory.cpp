// The personal-mod update's peak memory: one personal mod replaced by a newer release whose jar
// weighs MiB mebibytes (200 by default), served by the stand-in Modrinth and its download host.
// The stand-ins run in a child process forked before any thread starts, so that the jar they
// serve is not counted; this process only updates the mod, then prints its own peak resident
// memory (getrusage) and the machine's load.
//
//   quorvel-mod-update-memory [MiB]
#include "bench/bench_report.hpp"
#include "core/files.hpp"
#include "core/http.hpp"
#include "mods/personal_mod_update.hpp"
#include "standins/game_mirror.hpp"
#include "standins/modrinth.hpp"
#include "standins/sample_game.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/standin_trust.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr const char* minecraft_version = "1.21.1";

// Serves the catalogue, tells the parent the two addresses on `report` ("<api> <cdn>\n"), then
// waits for the parent to close `hold` before it goes.
[[noreturn]] void serve(const standins::TestCertificateAuthority& ca, std::size_t jar_bytes,
                        int report, int hold) {
    standins::StandinServer api(ca);
    standins::StandinServer downloads_server(ca);
    standins::GameMirror downloads(downloads_server);
    standins::ModrinthStandin modrinth(api, downloads);
    // A loaded machine may leave the client seconds without reading: the jar still goes whole.
    downloads_server.routes().set_write_timeout(std::chrono::minutes(5));
    downloads_server.start();
    api.start();
    modrinth.add_release(
        {.project_id = "GROS0000",
         .id = "GrosV001",
         .version_number = "1",
         .date_published = "2026-01-01T00:00:00Z",
         .game_versions = {minecraft_version},
         .files = {{.filename = "gros-1.jar", .bytes = standins::placeholder_jar("gros-1.jar")}}});
    std::string big = standins::placeholder_jar("gros-2.jar");
    big.resize(jar_bytes, 'j');
    modrinth.add_release({.project_id = "GROS0000",
                          .id = "GrosV002",
                          .version_number = "2",
                          .date_published = "2026-02-01T00:00:00Z",
                          .game_versions = {minecraft_version},
                          .files = {{.filename = "gros-2.jar", .bytes = std::move(big)}}});
    const std::string line = modrinth.api_url() + " " + modrinth.download_url() + "\n";
    // A report that was not written reaches the benchmark as a pipe closed without the
    // addresses, which it refuses.
    static_cast<void>(qv::write_to_descriptor(report, line));
    ::close(report);
    char byte = 0;
    while (::read(hold, &byte, 1) > 0) {
    }
    api.stop();
    downloads_server.stop();
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 200;
    const std::size_t jar_bytes = mebibytes * 1024 * 1024;
    const standins::TestCertificateAuthority ca;
    if (!testing_support::trust_standins(ca)) {
        std::cerr << "build de test requis\n";
        return 1;
    }
    int report[2];
    int hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        serve(ca, jar_bytes, report[1], hold[0]);
    }
    ::close(report[1]);
    ::close(hold[0]);
    std::string addresses;
    char piece[256];
    for (ssize_t n = 0; (n = ::read(report[0], piece, sizeof piece)) > 0;) {
        addresses.append(piece, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    const auto space = addresses.find(' ');
    if (space == std::string::npos || !addresses.ends_with('\n')) {
        std::cerr << "stand-ins non démarrés\n";
        return 1;
    }
    ::setenv("QUORVEL_TEST_SERVICE_MODRINTH_API", addresses.substr(0, space).c_str(), 1);
    ::setenv("QUORVEL_TEST_SERVICE_MODRINTH_CDN",
             addresses.substr(space + 1, addresses.size() - space - 2).c_str(), 1);

    const fs::path folder =
        fs::temp_directory_path() / ("quorvel-mod-memory-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    if (const std::error_code error =
            qv::write_file_atomic(folder / "gros-1.jar", standins::placeholder_jar("gros-1.jar"))) {
        std::cerr << "gros-1.jar : " << error.message() << '\n';
        return 1;
    }
    const qv::bench::LoadWatch load;

    const game::ModUpdateResults results =
        game::update_mod_files(qv::build_http_client(), folder, {"gros-1.jar"}, minecraft_version);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::error_code ignored;
    const auto written = fs::file_size(folder / "gros-2.jar", ignored);
    fs::remove_all(folder, ignored);
    ::close(hold[1]);
    // Waited for: the stand-ins' CPU time counts as the benchmark's, not the rest of the machine's.
    ::waitpid(server, nullptr, 0);
    for (const std::string& error : results.errors) {
        std::cerr << error << "\n";
    }
    if (results.updated != std::vector<std::string>{"gros-1"} || written != jar_bytes) {
        std::cerr << "mise à jour non faite\n";
        return 1;
    }
    std::cout << "Mise à jour d'un mod de " << mebibytes << " Mio : mémoire maximale "
              << usage.ru_maxrss / 1024 << " Mio (" << usage.ru_maxrss << " Kio)\n"
              << load.before() << load.after();
    return 0;
}
