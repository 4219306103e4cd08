// Install benchmark: a synthetic game (about 100 kB a file: 4,000 files make 400 MB) served by a
// loopback HTTPS mirror, installed into an empty folder by quorvel-install-client (the install's
// download stage alone, as a process of its own: it checks every file's digest and syncs the
// file system before it ends) and fetched by two yardsticks, each syncing its files the same way:
//  - one `curl --parallel --parallel-max 12`, a single thread that checks no digest;
//  - four curl processes of three transfers each, which like the install use several processors
//    at once, each checking its share's digests with sha1sum/sha256sum.
// R rounds (5 by default), each of the three once in an order that turns from round to round;
// after each install, the install again, finding everything up to date. All are timed as whole
// processes on the monotonic clock, with their CPU (user + system) and peak memory (maximum
// resident size) from wait4. Then the floor: the set's bytes at the rate of one HTTPS transfer on
// the loopback, plus its digests at `openssl speed`'s rates. Prints the medians, the ratios with
// the spread of the rounds' ratios, and the machine's load (bench/bench_report.hpp).
//
//   quorvel-install-bench [--files N]... [--megabytes M] [--rounds R] [--against CLIENT]...
//
// --files may be given more than once (4,000 and 16,000 by default); --megabytes sets the size of
// every set (a tenth of the file count by default). With --against, once or more, the yardsticks
// are other builds of quorvel-install-client instead of curl (a rule that sizes the install's work
// changed, against the build before the change): each installs the set in turn with ours, and
// the ratios of ours to each are printed.
#include "bench/bench_report.hpp"
#include "bench/whole_process.hpp"
#include "core/crypto.hpp"
#include "standins/game_mirror.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qv::bench::median;
using qv::bench::ProcessRun;

struct BenchFile {
    int group = 0;
    std::string path; // relative, also the mirror's path without its leading "/"
    std::string bytes;
    std::uint64_t size = 0;
    bool sha256 = false;
    std::string digest; // hexadecimal, SHA-256 or SHA-1
};

struct Options {
    std::vector<std::size_t> files;
    std::optional<std::uint64_t> megabytes;
    int rounds = 5;
    std::vector<fs::path> against;
};

struct SetSize {
    std::size_t files = 0;
    std::uint64_t megabytes = 0;
};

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
std::vector<BenchFile> synthetic_game(const SetSize& options) {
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
            file.digest = qv::sha1_hex(file.bytes);
            file.path = "assets/objects/" + file.digest.substr(0, 2) + "/" + file.digest;
            file.size = file.bytes.size();
            files.push_back(std::move(file));
            continue;
        }
        default:
            file.path = "instance/mods/mod" + std::to_string(n) + ".jar";
            break;
        }
        file.bytes = random_bytes(random, std::max<std::size_t>(1, std::llround(size * scale)));
        file.size = file.bytes.size();
        file.digest = file.sha256 ? qv::sha256_hex(file.bytes) : qv::sha1_hex(file.bytes);
        files.push_back(std::move(file));
    }
    return files;
}

// One line per file: group, size, hash kind, digest, path.
void write_plan(const fs::path& plan, const std::vector<BenchFile>& files) {
    std::ofstream out(plan);
    for (const BenchFile& file : files) {
        out << file.group << ' ' << file.size << ' ' << (file.sha256 ? "sha256" : "sha1") << ' '
            << file.digest << ' ' << file.path << '\n';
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

// Starts the clients from a small process forked before the game is made. A child's peak memory
// counts that of the memory it was started from (until its exec), and this program holds the
// whole game for its mirror: started from here, every client would seem to be that large.
class ProcessRunner {
  public:
    ProcessRunner() {
        std::array<int, 2> requests{};
        std::array<int, 2> replies{};
        if (::pipe(requests.data()) != 0 || ::pipe(replies.data()) != 0) {
            std::cerr << "pipe : " << std::strerror(errno) << '\n';
            std::exit(1);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            serve(requests[0], replies[1]);
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(replies[1]);
        to_runner_ = requests[1];
        from_runner_ = replies[0];
    }
    ~ProcessRunner() {
        ::close(to_runner_);
        ::close(from_runner_);
        ::waitpid(pid_, nullptr, 0);
    }
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // The CPU time of every process run so far, which this process's own accounting does not see.
    double cpu_seconds() const { return cpu_seconds_; }

    // Runs `argv` with the variables `environment` ("NAME=value") set.
    ProcessRun run(const std::vector<std::string>& environment,
                   const std::vector<std::string>& argv, const fs::path& output) {
        std::vector<std::string> message = {std::to_string(environment.size())};
        message.insert(message.end(), environment.begin(), environment.end());
        message.insert(message.end(), argv.begin(), argv.end());
        message.push_back(output.string());
        std::string bytes;
        for (const std::string& part : message) {
            bytes += part;
            bytes += '\0';
        }
        bytes += '\0';
        write_all(to_runner_, bytes.data(), bytes.size());
        ProcessRun result;
        read_all(from_runner_, &result, sizeof result);
        cpu_seconds_ += result.cpu_seconds;
        return result;
    }

  private:
    static void write_all(int fd, const void* data, std::size_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t written = ::write(fd, bytes, size);
            if (written <= 0) {
                std::exit(1);
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    static bool read_all(int fd, void* data, std::size_t size) {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::read(fd, bytes, size);
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Each request: the number of variables, the variables, the arguments and the output file,
    // each ending with a NUL, then a NUL.
    static void serve(int requests, int replies) {
        std::vector<std::string> parts;
        std::string part;
        for (char c = 0; read_all(requests, &c, 1);) {
            if (c != '\0') {
                part += c;
                continue;
            }
            if (!part.empty()) {
                parts.push_back(std::exchange(part, {}));
                continue;
            }
            const std::string output = parts.back();
            parts.pop_back();
            const std::size_t variables = std::stoul(parts.front());
            for (std::size_t i = 1; i <= variables; ++i) {
                const std::size_t equals = parts[i].find('=');
                ::setenv(parts[i].substr(0, equals).c_str(), parts[i].substr(equals + 1).c_str(),
                         1);
            }
            parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(variables + 1));
            const ProcessRun result = qv::bench::run_whole_process(parts, output);
            write_all(replies, &result, sizeof result);
            parts.clear();
        }
    }

    pid_t pid_ = 0;
    double cpu_seconds_ = 0;
    int to_runner_ = -1;
    int from_runner_ = -1;
};

void empty_folder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    ::sync(); // the previous run's files are not written back during the next one
}

// Same content as the mirror serves: every file present with its length.
void expect_complete(const fs::path& folder, const std::vector<BenchFile>& files) {
    for (const BenchFile& file : files) {
        std::error_code error;
        if (fs::file_size(folder / file.path, error) != file.size || error) {
            std::cerr << "missing or short: " << (folder / file.path) << '\n';
            std::exit(1);
        }
    }
}

struct Series {
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::vector<double> peak_mib;

    void add(const ProcessRun& run) {
        seconds.push_back(run.seconds);
        cpu.push_back(run.cpu_seconds);
        peak_mib.push_back(static_cast<double>(run.peak_kib) / 1024.0);
    }
};

constexpr std::size_t name_width = 36;

void print_series(const char* name, const Series& series) {
    std::printf("  %s %7.3f s  (%.3f – %.3f)   CPU %6.3f s   mémoire max %6.1f Mio\n",
                qv::bench::padded(name, name_width).c_str(), median(series.seconds),
                *std::ranges::min_element(series.seconds),
                *std::ranges::max_element(series.seconds), median(series.cpu),
                *std::ranges::max_element(series.peak_mib));
}

std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> result;
    result.reserve(std::min(ours.size(), theirs.size()));
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        result.push_back(ours[i] / theirs[i]);
    }
    return result;
}

// The yardsticks, each a shell command run as one whole process. Both sync the file system of
// the files they wrote before they exit, as the install does.
//
// One curl with twelve transfers at once ($1: the CA file, $2: its configuration, $3: the folder).
constexpr const char* one_curl = R"(curl --parallel --parallel-max 12 --create-dirs --fail -sS \
  --no-progress-meter --cacert "$1" -K "$2" && sync -f "$3")";

// Four curl processes of three transfers each: like the install's lanes, several processors at
// once. Each checks its share's digests once it has the share ($1: the CA file, $2: the folder of
// the shares' configurations and digest lists, $3: the folder).
constexpr const char* four_curls = R"(fetch_share() {
  curl --parallel --parallel-max 3 --create-dirs --fail -sS --no-progress-meter --cacert "$1" \
    -K "$2/curl-$4.cfg" && cd "$3" &&
    { [ ! -s "$2/sha1-$4.txt" ] || sha1sum --quiet --strict -c "$2/sha1-$4.txt"; } &&
    { [ ! -s "$2/sha256-$4.txt" ] || sha256sum --quiet --strict -c "$2/sha256-$4.txt"; }
}
pids=
for share in 1 2 3 4; do
  fetch_share "$1" "$2" "$3" "$share" &
  pids="$pids $!"
done
failed=0
for pid in $pids; do
  wait "$pid" || failed=1
done
[ "$failed" = 0 ] && sync -f "$3")";

constexpr std::size_t curl_shares = 4;

// Splits the files into shares of about the same bytes (the largest first, each to the lightest
// share so far), and writes each share's curl configuration and digest lists into `work`.
void write_shares(const fs::path& work, const std::vector<BenchFile>& files,
                  const std::string& base, const fs::path& folder) {
    std::vector<const BenchFile*> by_size;
    by_size.reserve(files.size());
    for (const BenchFile& file : files) {
        by_size.push_back(&file);
    }
    std::ranges::stable_sort(by_size, std::greater{}, &BenchFile::size);
    std::array<std::vector<BenchFile>, curl_shares> shares;
    std::array<std::uint64_t, curl_shares> bytes{};
    for (const BenchFile* file : by_size) {
        const auto lightest =
            static_cast<std::size_t>(std::ranges::min_element(bytes) - bytes.begin());
        bytes[lightest] += file->size;
        shares[lightest].push_back({.group = file->group,
                                    .path = file->path,
                                    .bytes = {},
                                    .size = file->size,
                                    .sha256 = file->sha256,
                                    .digest = file->digest});
    }
    for (std::size_t share = 0; share < curl_shares; ++share) {
        const std::string n = std::to_string(share + 1);
        write_curl_config(work / ("curl-" + n + ".cfg"), shares[share], base, folder);
        std::ofstream sha1(work / ("sha1-" + n + ".txt"));
        std::ofstream sha256(work / ("sha256-" + n + ".txt"));
        for (const BenchFile& file : shares[share]) {
            (file.sha256 ? sha256 : sha1) << file.digest << "  " << file.path << '\n';
        }
    }
}

// Fastest possible pass over the set by this machine's measure: every byte through one HTTPS
// connection on the loopback, then every file's digest at the rate `openssl speed` finds. Both
// rates are the best of a few tries.
struct Floor {
    double https_bytes_per_second = 0;
    double sha1_bytes_per_second = 0;
    double sha256_bytes_per_second = 0;
    std::uint64_t bytes = 0;
    std::uint64_t sha256_bytes = 0;

    double seconds() const {
        return static_cast<double>(bytes) / https_bytes_per_second +
               static_cast<double>(bytes - sha256_bytes) / sha1_bytes_per_second +
               static_cast<double>(sha256_bytes) / sha256_bytes_per_second;
    }
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr int floor_tries = 3;

// The digest rate of `openssl speed` on blocks of 16 KiB, the most that curl hands over at once.
double hash_rate(ProcessRunner& runner, const std::string& hash, const fs::path& output) {
    double best = 0;
    for (int i = 0; i < floor_tries; ++i) {
        runner.run({},
                   {"sh", "-c",
                    "exec openssl speed -seconds 1 -bytes 16384 -mr -evp \"$1\" 2>/dev/null", "sh",
                    hash},
                   output);
        // "+F:<n>:<name>:<bytes per second>"
        std::istringstream lines(read_text(output));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("+F:")) {
                best = std::max(best, std::stod(line.substr(line.rfind(':') + 1)));
            }
        }
    }
    if (best <= 0) {
        std::cerr << "openssl speed " << hash << " : débit illisible\n";
        std::exit(1);
    }
    return best;
}

// One body of 64 MiB fetched by curl to nowhere; the rate counts from the first request byte
// (after the connection and TLS handshake) to the last byte received.
double https_rate(ProcessRunner& runner, const std::vector<std::string>& environment,
                  const std::string& ca_file, const std::string& url, const fs::path& output) {
    double best = 0;
    for (int i = 0; i < floor_tries; ++i) {
        runner.run(environment,
                   {"curl", "--fail", "-sS", "--cacert", ca_file, "-o", "/dev/null", "-w",
                    "%{size_download} %{time_pretransfer} %{time_total}", url},
                   output);
        double bytes = 0;
        double pretransfer = 0;
        double total = 0;
        std::istringstream(read_text(output)) >> bytes >> pretransfer >> total;
        if (total > pretransfer) {
            best = std::max(best, bytes / (total - pretransfer));
        }
    }
    if (best <= 0) {
        std::cerr << "débit HTTPS illisible\n";
        std::exit(1);
    }
    return best;
}

// The ratio of the install's median time to another's, the spread of the rounds' ratios, then
// the ratio of median CPU times where there is one.
void print_ratio(const char* name, const std::vector<double>& ours,
                 const std::vector<double>& theirs, const std::vector<double>& ours_cpu = {},
                 const std::vector<double>& theirs_cpu = {}, const char* objective = "") {
    std::printf("    %s %5.2f   tours : %s", qv::bench::padded(name, name_width - 2).c_str(),
                median(ours) / median(theirs),
                qv::bench::format_spread(qv::bench::spread_of(ratios(ours, theirs))).c_str());
    if (!ours_cpu.empty()) {
        std::printf("   CPU %.2f", median(ours_cpu) / median(theirs_cpu));
    }
    std::printf("%s\n", objective);
}

enum Side { install_side, one_curl_side, four_curls_side, side_count };
constexpr std::array<const char*, side_count> side_names = {"installation", "curl ×12",
                                                            "4 curl ×3"};

// Install clients built with other rules, each timed against ours on the same set: the sides
// alternate in an order that turns from round to round, every install into an empty folder.
struct ClientComparison {
    std::vector<fs::path> others;
    std::vector<std::string> environment;
    fs::path plan;
    std::string base_url;
    fs::path game_folder;
    fs::path output;
};

void compare_clients(ProcessRunner& runner, const fs::path& client_program,
                     const ClientComparison& comparison, const std::vector<BenchFile>& files,
                     int rounds) {
    std::vector<fs::path> clients = {client_program};
    clients.insert(clients.end(), comparison.others.begin(), comparison.others.end());
    const int sides = static_cast<int>(clients.size());
    qv::bench::LoadWatch load;
    const double runner_cpu_at_start = runner.cpu_seconds();
    std::cout << files.size() << " fichiers, " << rounds << " tours de " << sides
              << " installations, l'ordre tournant d'un tour à l'autre ; 0 = "
              << client_program.string();
    for (int side = 1; side < sides; ++side) {
        std::cout << ", " << side << " = " << clients[side].string();
    }
    std::cout << '\n' << load.before() << std::flush;
    std::vector<Series> series(clients.size());
    for (int round = 0; round < rounds; ++round) {
        std::printf("  tour %d :", round + 1);
        for (int turn = 0; turn < sides; ++turn) {
            const int side = (round + turn) % sides;
            empty_folder(comparison.game_folder);
            const ProcessRun run =
                runner.run(comparison.environment,
                           {clients[side].string(), comparison.plan.string(), comparison.base_url,
                            comparison.game_folder.string()},
                           comparison.output);
            expect_complete(comparison.game_folder, files);
            series[side].add(run);
            std::printf(" %d %.3f s", side, run.seconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove_all(comparison.game_folder);
    load.add_own_cpu(runner.cpu_seconds() - runner_cpu_at_start);
    std::printf("%zu fichiers, médianes de %d tours (min – max) :\n", files.size(), rounds);
    for (int side = 0; side < sides; ++side) {
        print_series(("installation " + std::to_string(side)).c_str(), series[side]);
    }
    std::printf("  rapports de temps, des médianes puis des tours (min – méd – max) :\n");
    for (int side = 1; side < sides; ++side) {
        print_ratio(("installation 0 / " + std::to_string(side)).c_str(), series[0].seconds,
                    series[side].seconds, series[0].cpu, series[side].cpu);
    }
    std::cout << load.after() << std::flush;
}

void bench_set(ProcessRunner& runner, const fs::path& client_program,
               const std::vector<fs::path>& others, const SetSize& size, int rounds) {
    std::cout << "Préparation du jeu synthétique…" << std::endl;
    std::vector<BenchFile> files = synthetic_game(size);
    Floor floor;
    std::size_t sha256_files = 0;
    for (const BenchFile& file : files) {
        floor.bytes += file.size;
        floor.sha256_bytes += file.sha256 ? file.size : 0;
        sha256_files += file.sha256 ? 1 : 0;
    }

    std::string work_pattern = (fs::temp_directory_path() / "qv-install-bench-XXXXXX").string();
    if (::mkdtemp(work_pattern.data()) == nullptr) {
        std::cerr << "pas de dossier temporaire\n";
        std::exit(1);
    }
    const fs::path work = work_pattern;
    const fs::path plan = work / "plan.txt";
    const fs::path curl_config = work / "curl.cfg";
    const fs::path curl_folder = work / "curl";
    const fs::path game_folder = work / "game";
    const fs::path output = work / "output.txt";
    write_plan(plan, files);

    qv::standins::TestCertificateAuthority ca;
    const std::string ca_file = ca.ca_file().string();
    const std::vector<std::string> environment = {"QUORVEL_TEST_CA_FILE=" + ca_file,
                                                  "no_proxy=127.0.0.1,localhost"};
    qv::standins::StandinServer server(ca);
    qv::standins::GameMirror mirror(server);
    for (BenchFile& file : files) {
        mirror.put("/" + file.path, std::exchange(file.bytes, {}));
    }
    const std::string stream_path = "/floor/stream.bin";
    {
        std::mt19937_64 random(7);
        mirror.put(stream_path, random_bytes(random, 64 << 20));
    }
    server.start();
    write_curl_config(curl_config, files, server.base_url(), curl_folder);
    write_shares(work, files, server.base_url(), curl_folder);

    if (!others.empty()) {
        compare_clients(runner, client_program,
                        {.others = others,
                         .environment = environment,
                         .plan = plan,
                         .base_url = server.base_url(),
                         .game_folder = game_folder,
                         .output = output},
                        files, rounds);
        server.stop();
        fs::remove_all(work);
        return;
    }
    const std::vector<std::string> install_command = {client_program.string(), plan.string(),
                                                      server.base_url(), game_folder.string()};
    const std::array<std::vector<std::string>, side_count> commands = {
        install_command,
        {"sh", "-c", one_curl, "sh", ca_file, curl_config.string(), curl_folder.string()},
        {"sh", "-c", four_curls, "sh", ca_file, work.string(), curl_folder.string()}};

    qv::bench::LoadWatch load;
    const double runner_cpu_at_start = runner.cpu_seconds();
    std::cout << files.size() << " fichiers, " << floor.bytes / 1'000'000 << " Mo (" << sha256_files
              << " en SHA-256), " << rounds
              << " tours de trois clients, l'ordre tournant d'un tour à l'autre\n"
              << load.before() << std::flush;
    std::array<Series, side_count> cold;
    Series up_to_date;
    std::vector<double> up_to_date_inside;
    std::size_t up_to_date_requests = 0;
    for (int round = 0; round < rounds; ++round) {
        std::array<double, side_count> seconds{};
        std::string order;
        for (int turn = 0; turn < side_count; ++turn) {
            const int side = (round + turn) % side_count;
            order += std::string(turn == 0 ? "" : ", ") + side_names[side];
            const fs::path& folder = side == install_side ? game_folder : curl_folder;
            empty_folder(folder);
            const ProcessRun run = runner.run(environment, commands[side], output);
            expect_complete(folder, files);
            cold[side].add(run);
            seconds[side] = run.seconds;
            if (side == install_side) {
                mirror.clear_requests();
                up_to_date.add(runner.run(environment, install_command, output));
                up_to_date_requests += mirror.requested_paths().size();
                double inside = 0;
                std::ifstream(output) >> inside;
                up_to_date_inside.push_back(inside);
            }
            fs::remove_all(folder);
        }
        std::printf("  tour %d (%s) : installation %.3f s, curl ×12 %.3f s, 4 curl ×3 %.3f s\n",
                    round + 1, order.c_str(), seconds[install_side], seconds[one_curl_side],
                    seconds[four_curls_side]);
        std::fflush(stdout);
    }
    floor.https_bytes_per_second =
        https_rate(runner, environment, ca_file, server.url(stream_path), output);
    floor.sha1_bytes_per_second = hash_rate(runner, "sha1", output);
    floor.sha256_bytes_per_second = hash_rate(runner, "sha256", output);
    // The least a pass costs as a whole process: the same program with nothing to check.
    const fs::path empty_plan = work / "empty-plan.txt";
    std::ofstream(empty_plan).close();
    const fs::path empty_folder_path = work / "empty";
    fs::create_directories(empty_folder_path);
    Series no_work;
    for (int run = 0; run < rounds; ++run) {
        no_work.add(runner.run(environment,
                               {client_program.string(), empty_plan.string(), server.base_url(),
                                empty_folder_path.string()},
                               output));
    }
    server.stop();
    fs::remove_all(work);
    load.add_own_cpu(runner.cpu_seconds() - runner_cpu_at_start);

    const Series& install = cold[install_side];
    std::printf("%zu fichiers, médianes de %d tours (min – max) :\n", files.size(), rounds);
    print_series("installation à froid", install);
    print_series("curl ×12, sync", cold[one_curl_side]);
    print_series("4 curl ×3, sha1sum/sha256sum, sync", cold[four_curls_side]);
    const double floor_seconds = floor.seconds();
    std::printf("  %s %7.3f s  (HTTPS en boucle locale %.2f Go/s, SHA-1 %.2f Go/s, SHA-256 "
                "%.2f Go/s)\n",
                qv::bench::padded("plancher", name_width).c_str(), floor_seconds,
                floor.https_bytes_per_second / 1e9, floor.sha1_bytes_per_second / 1e9,
                floor.sha256_bytes_per_second / 1e9);
    std::printf("  rapports de temps, des médianes puis des tours (min – méd – max) :\n");
    const Series& one = cold[one_curl_side];
    const Series& four = cold[four_curls_side];
    print_ratio("installation / curl ×12", install.seconds, one.seconds, install.cpu, one.cpu,
                " (objectif : temps ≤ 0,60, CPU ≤ 1,20)");
    print_ratio("installation / 4 curl ×3", install.seconds, four.seconds, install.cpu, four.cpu);
    print_ratio("installation / plancher", install.seconds,
                std::vector<double>(install.seconds.size(), floor_seconds));
    print_series("installation à jour", up_to_date);
    print_series("processus sans fichier", no_work);
    std::printf("  installation à jour, dans le processus : %.3f s (objectif < 0,1 s à 4 000 "
                "fichiers), %zu requêtes\n",
                median(up_to_date_inside), up_to_date_requests);
    std::cout << load.after() << std::flush;
}

} // namespace

constexpr const char* usage = "usage: quorvel-install-bench [--files N]... [--megabytes M] "
                              "[--rounds R] [--against CLIENT]...\n";

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--files") {
            options.files.push_back(std::stoul(args[i + 1]));
        } else if (args[i] == "--megabytes") {
            options.megabytes = std::stoull(args[i + 1]);
        } else if (args[i] == "--rounds") {
            options.rounds = std::max(1, std::stoi(args[i + 1]));
        } else if (args[i] == "--against") {
            options.against.emplace_back(args[i + 1]);
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    if (args.size() % 2 != 0) {
        std::cerr << usage;
        return 2;
    }
    if (options.files.empty()) {
        options.files = {4000, 16000};
    }
    const fs::path client =
        fs::read_symlink("/proc/self/exe").parent_path() / "quorvel-install-client";
    if (!fs::exists(client)) {
        std::cerr << client << " introuvable\n";
        return 1;
    }
    ProcessRunner runner;
    for (const std::size_t count : options.files) {
        bench_set(runner, client, options.against, {count, options.megabytes.value_or(count / 10)},
                  options.rounds);
    }
    return 0;
}
