#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::bench {

// What one whole process took, from its start to its exit.
struct ProcessRun {
    double seconds = 0;     // on the monotonic clock, to the microsecond
    double cpu_seconds = 0; // user + system, with those of the descendants it waited for
    long peak_kib = 0;      // largest resident size of it or of a descendant it waited for
};

// Starts `argv` (the program searched in PATH) with its standard output into `output` and waits
// for it. A failure to start it, or an exit other than 0, ends the benchmark.
ProcessRun run_whole_process(std::vector<std::string> argv, const std::filesystem::path& output);

} // namespace qv::bench
