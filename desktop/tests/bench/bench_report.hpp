#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qv::bench {

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);

// How far the ratios of single pairs strayed: their smallest, middle and largest values.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};
Spread spread_of(std::vector<double> values);
// "0.71 – 0.77 – 0.80"
std::string format_spread(const Spread& spread);

// The characters of UTF-8 text (not its bytes: labels hold accents and signs such as "×").
std::size_t characters(const std::string& text);
// The text followed by spaces up to `width` characters.
std::string padded(const std::string& text, std::size_t width);

// The machine's state around a benchmark. The load average after a run counts the benchmark's
// own processes, which keep several processors busy in the install benchmark; so beside it the
// watch measures what the rest of the machine used meanwhile: the processors' busy time
// (/proc/stat) less this process's and its waited descendants' CPU time. The kernel's write-back
// of the benchmark's files counts as the rest's. A single-threaded yardstick loses more to
// other work than a client with several threads: figures are only worth quoting from a quiet
// machine, or with the load beside them.
class LoadWatch {
  public:
    LoadWatch();

    // "Charge avant : …": the load averages, the processors and how busy the machine is.
    std::string before() const;
    // CPU time of this benchmark's processes that another process waited for, which this
    // process's own accounting does not see.
    void add_own_cpu(double seconds);
    // The load after, the processors the rest of the machine kept busy since the start, and a
    // verdict: quiet (both under a quarter of the processors), loaded (either over half; a
    // warning) or in between.
    std::string after() const;

  private:
    struct Sample {
        std::vector<double> load; // over 1, 5 and 15 minutes
        double machine_busy_seconds = 0;
        double own_cpu_seconds = 0;
        std::chrono::steady_clock::time_point at;
    };
    static Sample sample();

    unsigned processors_;
    Sample start_;
    double own_cpu_elsewhere_ = 0;
};

} // namespace qv::bench
