// Install benchmark: a synthetic game (about 4,000 files, 400 MB) served by a loopback HTTPS
// mirror, installed as the install's download stage does it (the search for stale temporary
// files, then download_groups) into an empty folder and fetched by
// `curl --parallel --parallel-max 12` into another, then installed again once up to date.
//
//   quorvel-install-bench [--files N] [--megabytes M] [--rounds R]
//
// Each install runs in a child process (this program with --install), so that its peak memory
// is the install's own and not the mirror's copy of the game.
#include "core/crypto.hpp"
#include "core/http.hpp"
#include "game/download_engine.hpp"
#include "game/temporary_files.hpp"
#include "standins/game_mirror.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 4> group_labels = {
    "Installation de Java", "Téléchargement du jeu", "Ressources du jeu", "Installation des mods"};

struct BenchFile {
    int group = 0;
    std::string path; // relative, also the mirror's path without its leading "/"
    std::string bytes;
    bool sha256 = false;
};

struct Options {
    std::size_t files = 4000;
    std::uint64_t megabytes = 400;
    int rounds = 2;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident size of this process, in KiB, from /proc/self/status.
long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::string random_bytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

// Runtime files, libraries with the client jar, asset objects and mods, in roughly the shares
// of a real modded install; sizes drawn log-uniformly, then scaled to the total asked.
std::vector<BenchFile> synthetic_game(const Options& options) {
    struct Share {
        int group;
        double part_of_files;
        double smallest;
        double largest;
    };
    const std::array<Share, 4> shares = {{{0, 0.075, 1e3, 4e6},
                                          {1, 0.0625, 1e4, 4e6},
                                          {2, 0.8375, 5e2, 2.5e5},
                                          {3, 0.025, 5e4, 8e6}}};
    std::mt19937_64 random(20240611);
    std::vector<std::pair<int, double>> drawn;
    double total = 0;
    for (const Share& share : shares) {
        const auto count = static_cast<std::size_t>(
            std::llround(share.part_of_files * static_cast<double>(options.files)));
        std::uniform_real_distribution<double> exponent(std::log(share.smallest),
                                                        std::log(share.largest));
        for (std::size_t i = 0; i < count; ++i) {
            drawn.emplace_back(share.group, std::exp(exponent(random)));
            total += drawn.back().second;
        }
    }
    const double scale = static_cast<double>(options.megabytes) * 1e6 / total;
    std::vector<BenchFile> files;
    std::array<int, 4> counts{};
    for (const auto& [group, size] : drawn) {
        const int n = counts[group]++;
        BenchFile file;
        file.group = group;
        file.sha256 = group == 3;
        switch (group) {
        case 0:
            file.path = "runtime/java-runtime/lib/part" + std::to_string(n / 50) + "/file" +
                        std::to_string(n) + ".so";
            break;
        case 1:
            file.path = "libraries/org/example/lib" + std::to_string(n) + "/1.0/lib" +
                        std::to_string(n) + "-1.0.jar";
            break;
        case 2: {
            file.bytes = random_bytes(random, std::max<std::size_t>(1, std::llround(size * scale)));
            const std::string hash = qv::sha1_hex(file.bytes);
            file.path = "assets/objects/" + hash.substr(0, 2) + "/" + hash;
            files.push_back(std::move(file));
            continue;
        }
        default:
            file.path = "instance/mods/mod" + std::to_string(n) + ".jar";
            break;
        }
        file.bytes = random_bytes(random, std::max<std::size_t>(1, std::llround(size * scale)));
        files.push_back(std::move(file));
    }
    return files;
}

// One line per file: group, size, hash kind, digest, path.
void write_plan(const fs::path& plan, const std::vector<BenchFile>& files) {
    std::ofstream out(plan);
    for (const BenchFile& file : files) {
        out << file.group << ' ' << file.bytes.size() << ' ' << (file.sha256 ? "sha256" : "sha1")
            << ' ' << (file.sha256 ? qv::sha256_hex(file.bytes) : qv::sha1_hex(file.bytes)) << ' '
            << file.path << '\n';
    }
}

void write_curl_config(const fs::path& config, const std::vector<BenchFile>& files,
                       const std::string& base, const fs::path& folder) {
    std::ofstream out(config);
    for (const BenchFile& file : files) {
        out << "url = \"" << base << '/' << file.path << "\"\n";
        out << "output = \"" << (folder / file.path).string() << "\"\n";
    }
}

// Child mode: installs the plan's files from `base` into `folder`; prints "seconds peak_kib
// stale_search_seconds".
int install(const fs::path& plan, const std::string& base, const fs::path& folder) {
    std::array<qv::game::DownloadGroup, 4> groups;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g].label = group_labels[g];
    }
    std::ifstream in(plan);
    int group = 0;
    std::uint64_t size = 0;
    std::string kind;
    std::string digest;
    std::string path;
    while (in >> group >> size >> kind >> digest >> path) {
        qv::game::DownloadJob job;
        job.expected_hash = kind == "sha256" ? qv::game::ExpectedHash::sha256(digest)
                                             : qv::game::ExpectedHash::from_sha1(digest);
        job.url = base + "/" + path;
        job.destination = folder / path;
        job.size = size;
        job.max_bytes = size;
        groups[static_cast<std::size_t>(group)].jobs.push_back(std::move(job));
    }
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
    std::cout << elapsed << ' ' << peak_memory_kib() << ' ' << stale_search << '\n';
    return 0;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

struct InstallRun {
    double seconds = 0;
    long peak_kib = 0;
    double stale_search_seconds = 0;
};

InstallRun run_install(const fs::path& self, const fs::path& plan, const std::string& base,
                       const fs::path& folder) {
    const std::string command =
        quoted(self) + " --install " + quoted(plan) + " '" + base + "' " + quoted(folder);
    FILE* child = ::popen(command.c_str(), "r");
    InstallRun run;
    if (child == nullptr || std::fscanf(child, "%lf %ld %lf", &run.seconds, &run.peak_kib,
                                        &run.stale_search_seconds) != 3) {
        std::cerr << "the install did not complete\n";
        std::exit(1);
    }
    if (::pclose(child) != 0) {
        std::cerr << "the install failed\n";
        std::exit(1);
    }
    return run;
}

double run_curl(const fs::path& config, const fs::path& ca) {
    const std::string command =
        "curl --parallel --parallel-max 12 --create-dirs --fail -sS --no-progress-meter "
        "--cacert " +
        quoted(ca) + " -K " + quoted(config);
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::cerr << "curl failed\n";
        std::exit(1);
    }
    return seconds_since(start);
}

void empty_folder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// Same content as the mirror serves: every file present with its length.
void expect_complete(const fs::path& folder, const std::vector<BenchFile>& files) {
    for (const BenchFile& file : files) {
        std::error_code error;
        if (fs::file_size(folder / file.path, error) != file.bytes.size() || error) {
            std::cerr << "missing or short: " << (folder / file.path) << '\n';
            std::exit(1);
        }
    }
}

int bench(const fs::path& self, const Options& options) {
    std::cout << "Préparation du jeu synthétique…" << std::endl;
    const std::vector<BenchFile> files = synthetic_game(options);
    std::uint64_t total_bytes = 0;
    std::size_t sha256_files = 0;
    for (const BenchFile& file : files) {
        total_bytes += file.bytes.size();
        sha256_files += file.sha256 ? 1 : 0;
    }

    qv::standins::TestCertificateAuthority ca;
    ::setenv("QUORVEL_TEST_CA_FILE", ca.ca_file().c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    qv::standins::StandinServer server(ca);
    qv::standins::GameMirror mirror(server);
    for (const BenchFile& file : files) {
        mirror.put("/" + file.path, file.bytes);
    }
    server.start();

    std::string work_pattern = (fs::temp_directory_path() / "qv-install-bench-XXXXXX").string();
    if (::mkdtemp(work_pattern.data()) == nullptr) {
        std::cerr << "no temporary folder\n";
        return 1;
    }
    const fs::path work = work_pattern;
    const fs::path plan = work / "plan.txt";
    const fs::path curl_config = work / "curl.cfg";
    const fs::path curl_folder = work / "curl";
    const fs::path game_folder = work / "game";
    write_plan(plan, files);
    write_curl_config(curl_config, files, server.base_url(), curl_folder);

    std::cout << files.size() << " fichiers, " << total_bytes / 1'000'000 << " Mo (" << sha256_files
              << " en SHA-256), " << options.rounds << " passes" << std::endl;
    double best_curl = 1e9;
    InstallRun best_cold{1e9, 0};
    for (int round = 0; round < options.rounds; ++round) {
        empty_folder(curl_folder);
        ::sync();
        best_curl = std::min(best_curl, run_curl(curl_config, ca.ca_file()));
        expect_complete(curl_folder, files);
        fs::remove_all(curl_folder);

        empty_folder(game_folder);
        ::sync();
        const InstallRun cold = run_install(self, plan, server.base_url(), game_folder);
        expect_complete(game_folder, files);
        if (cold.seconds < best_cold.seconds) {
            best_cold = cold;
        }
        best_cold.peak_kib = std::max(best_cold.peak_kib, cold.peak_kib);
    }
    mirror.clear_requests();
    const InstallRun warm = run_install(self, plan, server.base_url(), game_folder);
    const std::size_t warm_requests = mirror.requested_paths().size();
    fs::remove_all(work);

    std::printf("installation à froid          : %.2f s\n", best_cold.seconds);
    std::printf("curl --parallel-max 12        : %.2f s\n", best_curl);
    std::printf("rapport installation / curl   : %.2f (objectif ≤ 1,10)\n",
                best_cold.seconds / best_curl);
    std::printf("installation à jour           : %.3f s (%zu requêtes)\n", warm.seconds,
                warm_requests);
    std::printf("  dont fichiers temporaires   : %.3f s\n", warm.stale_search_seconds);
    std::printf("mémoire maximale (VmHWM)      : %.1f Mio\n",
                static_cast<double>(best_cold.peak_kib) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--install") {
        return install(args[1], args[2], args[3]);
    }
    Options options;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--files") {
            options.files = std::stoul(args[i + 1]);
        } else if (args[i] == "--megabytes") {
            options.megabytes = std::stoull(args[i + 1]);
        } else if (args[i] == "--rounds") {
            options.rounds = std::stoi(args[i + 1]);
        } else {
            std::cerr << "usage: quorvel-install-bench [--files N] [--megabytes M] [--rounds R]\n";
            return 2;
        }
    }
    return bench(fs::read_symlink("/proc/self/exe"), options);
}
