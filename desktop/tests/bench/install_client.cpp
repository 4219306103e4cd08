// The install benchmark's launcher side: exactly the install's download stage (the search for
// stale temporary files, then download_groups) over the plan that quorvel-install-bench wrote,
// from its mirror into `folder`, run as a process of its own so that it is timed, and its CPU
// and peak memory counted, the same way as curl.
//
//   quorvel-install-client PLAN BASE_URL FOLDER
//
// The plan has one line per file: group, size, hash kind, digest, path. Prints the seconds the
// stage took inside the process and, of those, the search for temporary files.
#include "core/http.hpp"
#include "install/download_engine.hpp"
#include "install/temporary_files.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 4> group_labels = {
    "Installation de Java", "Téléchargement du jeu", "Ressources du jeu", "Installation des mods"};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::array<qv::game::DownloadGroup, 4> read_plan(const fs::path& plan, const std::string& base,
                                                 const fs::path& folder) {
    std::array<qv::game::DownloadGroup, 4> groups;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g].label = group_labels[g];
    }
    std::ifstream in(plan);
    std::size_t group = 0;
    std::uint64_t size = 0;
    std::string kind;
    std::string digest;
    std::string path;
    while (in >> group >> size >> kind >> digest >> path) {
        if (group >= groups.size()) {
            continue;
        }
        qv::game::DownloadJob job;
        job.expected_hash = kind == "sha256" ? qv::game::ExpectedHash::sha256(digest)
                                             : qv::game::ExpectedHash::from_sha1(digest);
        job.url = base + "/" + path;
        job.destination = folder / path;
        job.size = size;
        job.max_bytes = size;
        groups[group].jobs.push_back(std::move(job));
    }
    return groups;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: quorvel-install-client PLAN BASE_URL FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[3];
    const auto groups = read_plan(argv[1], argv[2], folder);
    const qv::HttpClient client = qv::build_http_client();
    qv::game::ProgressReporter progress([](const qv::game::ProgressReport&) {});
    const Clock::time_point start = Clock::now();
    qv::game::remove_stale_temporary_files(folder);
    const double stale_search = seconds_since(start);
    const auto result = qv::game::download_groups(client, progress, folder, groups);
    const double elapsed = seconds_since(start);
    if (!result) {
        std::cerr << "install failed: " << result.error().message << '\n';
        return 1;
    }
    std::cout << elapsed << ' ' << stale_search << '\n';
    return 0;
}
