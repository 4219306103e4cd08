// Install benchmark: a synthetic game (about 100 kB a file: 4,000 files make 400 MB) served by a
// loopback HTTPS mirror, installed into an empty folder by quorvel-install-client (the install's
// download stage alone, as a process of its own) and fetched by
// `curl --parallel --parallel-max 12` into another, in pairs whose order alternates; after each
// install, the install again, finding everything up to date. Both clients are timed as whole
// processes, from their start to their exit, with their CPU (user + system) and peak memory
// (maximum resident size) from wait4. Prints the medians, the ratios and the machine's load.
//
//   quorvel-install-bench [--files N]... [--megabytes M] [--pairs P]
//
// --files may be given more than once (4,000 and 16,000 by default); --megabytes sets the size of
// every set (a tenth of the file count by default).
#include "core/crypto.hpp"
#include "standins/game_mirror.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct BenchFile {
    int group = 0;
    std::string path; // relative, also the mirror's path without its leading "/"
    std::string bytes;
    std::uint64_t size = 0;
    bool sha256 = false;
};

struct Options {
    std::vector<std::size_t> files;
    std::optional<std::uint64_t> megabytes;
    int pairs = 5;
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
            const std::string hash = qv::sha1_hex(file.bytes);
            file.path = "assets/objects/" + hash.substr(0, 2) + "/" + hash;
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

// One whole process: from its start to its exit, with what wait4 says it used.
struct ProcessRun {
    double seconds = 0;
    double cpu_seconds = 0; // user + system
    long peak_kib = 0;      // maximum resident size
};

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs `argv` with its standard output into `output`; exits the benchmark when it fails.
ProcessRun spawn_and_wait(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(
            const_cast<char*>(arg.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::cerr << argv[0] << " : " << std::strerror(spawned) << '\n';
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        std::cerr << "wait4 : " << std::strerror(errno) << '\n';
        std::exit(1);
    }
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << argv[0] << " failed\n";
        std::exit(1);
    }
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.peak_kib = usage.ru_maxrss;
    return run;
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

    // Runs `argv` with the variables `environment` ("NAME=value") set.
    ProcessRun run(const std::vector<std::string>& environment,
                   const std::vector<std::string>& argv, const fs::path& output) const {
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
            const ProcessRun result = spawn_and_wait(parts, output);
            write_all(replies, &result, sizeof result);
            parts.clear();
        }
    }

    pid_t pid_ = 0;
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

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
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

void print_series(const char* name, const Series& series) {
    std::printf("  %-24s %7.3f s  (%.3f – %.3f)   CPU %6.3f s   mémoire max %6.1f Mio\n", name,
                median(series.seconds), *std::ranges::min_element(series.seconds),
                *std::ranges::max_element(series.seconds), median(series.cpu),
                *std::ranges::max_element(series.peak_mib));
}

void bench_set(const ProcessRunner& runner, const fs::path& client_program, const SetSize& size,
               int pairs) {
    std::cout << "Préparation du jeu synthétique…" << std::endl;
    std::vector<BenchFile> files = synthetic_game(size);
    std::uint64_t total_bytes = 0;
    std::size_t sha256_files = 0;
    for (const BenchFile& file : files) {
        total_bytes += file.size;
        sha256_files += file.sha256 ? 1 : 0;
    }

    std::string work_pattern = (fs::temp_directory_path() / "qv-install-bench-XXXXXX").string();
    if (::mkdtemp(work_pattern.data()) == nullptr) {
        std::cerr << "no temporary folder\n";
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
    const std::vector<std::string> environment = {"QUORVEL_TEST_CA_FILE=" + ca.ca_file().string(),
                                                  "no_proxy=127.0.0.1,localhost"};
    qv::standins::StandinServer server(ca);
    qv::standins::GameMirror mirror(server);
    for (BenchFile& file : files) {
        mirror.put("/" + file.path, std::exchange(file.bytes, {}));
    }
    server.start();
    write_curl_config(curl_config, files, server.base_url(), curl_folder);

    const std::vector<std::string> install_command = {client_program.string(), plan.string(),
                                                      server.base_url(), game_folder.string()};
    const std::vector<std::string> curl_command = {"curl",
                                                   "--parallel",
                                                   "--parallel-max",
                                                   "12",
                                                   "--create-dirs",
                                                   "--fail",
                                                   "-sS",
                                                   "--no-progress-meter",
                                                   "--cacert",
                                                   ca.ca_file().string(),
                                                   "-K",
                                                   curl_config.string()};

    std::cout << files.size() << " fichiers, " << total_bytes / 1'000'000 << " Mo (" << sha256_files
              << " en SHA-256), " << pairs << " paires, charge au début " << load_average()
              << std::endl;
    Series install;
    Series curl;
    Series up_to_date;
    std::vector<double> up_to_date_inside;
    std::size_t up_to_date_requests = 0;
    std::vector<double> pair_ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double install_seconds = 0;
        double curl_seconds = 0;
        for (int side = 0; side < 2; ++side) {
            // Even pairs start with the install, odd ones with curl.
            if ((side == 0) == (pair % 2 == 0)) {
                empty_folder(game_folder);
                const ProcessRun cold = runner.run(environment, install_command, output);
                expect_complete(game_folder, files);
                install.add(cold);
                install_seconds = cold.seconds;
                mirror.clear_requests();
                up_to_date.add(runner.run(environment, install_command, output));
                up_to_date_requests += mirror.requested_paths().size();
                double inside = 0;
                std::ifstream(output) >> inside;
                up_to_date_inside.push_back(inside);
                fs::remove_all(game_folder);
            } else {
                empty_folder(curl_folder);
                const ProcessRun run = runner.run(environment, curl_command, output);
                expect_complete(curl_folder, files);
                curl.add(run);
                curl_seconds = run.seconds;
                fs::remove_all(curl_folder);
            }
        }
        pair_ratios.push_back(install_seconds / curl_seconds);
        std::printf("  paire %d (%s d'abord) : installation %.3f s, curl %.3f s\n", pair + 1,
                    pair % 2 == 0 ? "installation" : "curl", install_seconds, curl_seconds);
    }
    // The floor of a pass as a whole process: the same program with nothing to check.
    const fs::path empty_plan = work / "empty-plan.txt";
    std::ofstream(empty_plan).close();
    const fs::path empty_folder_path = work / "empty";
    fs::create_directories(empty_folder_path);
    Series no_work;
    for (int run = 0; run < pairs; ++run) {
        no_work.add(runner.run(environment,
                               {client_program.string(), empty_plan.string(), server.base_url(),
                                empty_folder_path.string()},
                               output));
    }
    server.stop();
    fs::remove_all(work);

    std::printf("%zu fichiers, médianes de %d paires (min – max) :\n", files.size(), pairs);
    print_series("installation à froid", install);
    print_series("curl --parallel-max 12", curl);
    std::printf("  rapport installation / curl : temps %.2f (médiane des paires %.2f, objectif "
                "≤ 0,60), CPU %.2f (objectif ≤ 1,20)\n",
                median(install.seconds) / median(curl.seconds), median(pair_ratios),
                median(install.cpu) / median(curl.cpu));
    print_series("installation à jour", up_to_date);
    print_series("processus sans fichier", no_work);
    std::printf("  installation à jour, dans le processus : %.3f s (objectif < 0,1 s à 4 000 "
                "fichiers), %zu requêtes\n",
                median(up_to_date_inside), up_to_date_requests);
    std::printf("  charge à la fin : %s\n", load_average().c_str());
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--files") {
            options.files.push_back(std::stoul(args[i + 1]));
        } else if (args[i] == "--megabytes") {
            options.megabytes = std::stoull(args[i + 1]);
        } else if (args[i] == "--pairs") {
            options.pairs = std::max(1, std::stoi(args[i + 1]));
        } else {
            std::cerr
                << "usage: quorvel-install-bench [--files N]... [--megabytes M] [--pairs P]\n";
            return 2;
        }
    }
    if (args.size() % 2 != 0) {
        std::cerr << "usage: quorvel-install-bench [--files N]... [--megabytes M] [--pairs P]\n";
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
    const ProcessRunner runner;
    for (const std::size_t count : options.files) {
        bench_set(runner, client, {count, options.megabytes.value_or(count / 10)}, options.pairs);
    }
    return 0;
}
