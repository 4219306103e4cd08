// Times commands against their yardsticks, each run as a whole process on the monotonic clock: for
// each comparison, one warm-up run of each side, then PAIRS pairs (7 by default) whose order
// alternates. Prints, for each, the medians of time, CPU and peak memory of both sides, the ratio
// of the median times and the spread of the pairs' ratios (min – median – max), with the
// machine's load before and after (bench/bench_report.hpp). The commands' standard output is
// dropped; a command that fails ends the benchmark.
//
//   quorvel-bench-pairs [--pairs N] --names OURS YARDSTICK
//       (--compare LABEL --ours PROGRAM [ARG]... --yardstick PROGRAM [ARG]...)...
#include "bench/bench_report.hpp"
#include "bench/whole_process.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::bench::ProcessRun;

struct Comparison {
    std::string label;
    std::array<std::vector<std::string>, 2> sides; // ours, then the yardstick
};

struct Options {
    int pairs = 7;
    std::array<std::string, 2> names;
    std::vector<Comparison> comparisons;
};

constexpr const char* usage =
    "usage : quorvel-bench-pairs [--pairs N] --names NOTRE_CÔTÉ RÉFÉRENCE\n"
    "          (--compare LIBELLÉ --ours PROGRAMME [ARG]... --yardstick PROGRAMME [ARG]...)...\n";

std::optional<Options> parse(const std::vector<std::string>& args) {
    Options options;
    std::vector<std::string>* side = nullptr; // where the next words go
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--pairs" && has_value && options.comparisons.empty()) {
            options.pairs = std::max(1, std::stoi(args[++i]));
        } else if (arg == "--names" && i + 2 < args.size() && options.comparisons.empty()) {
            options.names = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (arg == "--compare" && has_value) {
            options.comparisons.push_back({.label = args[++i], .sides = {}});
            side = nullptr;
        } else if (arg == "--ours" && !options.comparisons.empty()) {
            side = &options.comparisons.back().sides[0];
        } else if (arg == "--yardstick" && !options.comparisons.empty()) {
            side = &options.comparisons.back().sides[1];
        } else if (side != nullptr) {
            side->push_back(arg);
        } else {
            return std::nullopt;
        }
    }
    const bool complete = std::ranges::all_of(options.comparisons, [](const Comparison& c) {
        return !c.sides[0].empty() && !c.sides[1].empty();
    });
    if (options.names[0].empty() || options.comparisons.empty() || !complete) {
        return std::nullopt;
    }
    return options;
}

constexpr std::size_t spread_width = 31;

struct Sides {
    std::array<std::vector<double>, 2> milliseconds;
    std::array<std::vector<double>, 2> cpu_milliseconds;
    std::array<std::vector<double>, 2> peak_mib;
    std::vector<double> pair_ratios;

    void add(int side, const ProcessRun& run) {
        milliseconds[side].push_back(run.seconds * 1e3);
        cpu_milliseconds[side].push_back(run.cpu_seconds * 1e3);
        peak_mib[side].push_back(static_cast<double>(run.peak_kib) / 1024);
    }
};

Sides compare(const Comparison& comparison, int pairs) {
    for (const auto& side : comparison.sides) {
        // The warm-up run is not counted.
        static_cast<void>(qv::bench::run_whole_process(side, "/dev/null"));
    }
    Sides sides;
    for (int pair = 0; pair < pairs; ++pair) {
        // Even pairs start with our side, odd ones with the yardstick.
        std::array<ProcessRun, 2> runs;
        for (int turn = 0; turn < 2; ++turn) {
            const int side = pair % 2 == 0 ? turn : 1 - turn;
            runs[side] = qv::bench::run_whole_process(comparison.sides[side], "/dev/null");
            sides.add(side, runs[side]);
        }
        sides.pair_ratios.push_back(runs[0].seconds / runs[1].seconds);
    }
    return sides;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse({argv + 1, argv + argc});
    if (!options) {
        std::cerr << usage;
        return 2;
    }
    const qv::bench::LoadWatch load;
    std::cout << load.before();
    std::size_t label_width = 0;
    for (const Comparison& comparison : options->comparisons) {
        label_width = std::max(label_width, qv::bench::characters(comparison.label));
    }
    const auto& [a, b] = options->names;
    std::cout << "Médianes de " << options->pairs
              << " paires d'ordre alterné, processus entiers sur l'horloge monotone ; A = " << a
              << ", B = " << b << " :\n";
    std::printf("  %s %9s %9s %6s   %s %11s %11s  %s\n", qv::bench::padded("", label_width).c_str(),
                "A (ms)", "B (ms)", "A / B",
                qv::bench::padded("paires A / B : min – méd – max", spread_width).c_str(),
                "CPU A (ms)", "CPU B (ms)", "mémoire max A, B (Mio)");
    for (const Comparison& comparison : options->comparisons) {
        const Sides sides = compare(comparison, options->pairs);
        using qv::bench::median;
        const double ours = median(sides.milliseconds[0]);
        const double theirs = median(sides.milliseconds[1]);
        const std::string spread =
            qv::bench::format_spread(qv::bench::spread_of(sides.pair_ratios));
        std::printf("  %s %9.3f %9.3f %6.2f   %s %11.3f %11.3f  %6.1f, %6.1f\n",
                    qv::bench::padded(comparison.label, label_width).c_str(), ours, theirs,
                    ours / theirs, qv::bench::padded(spread, spread_width).c_str(),
                    median(sides.cpu_milliseconds[0]), median(sides.cpu_milliseconds[1]),
                    *std::ranges::max_element(sides.peak_mib[0]),
                    *std::ranges::max_element(sides.peak_mib[1]));
        std::fflush(stdout);
    }
    std::cout << load.after();
    return 0;
}
