#include "bench/bench_report.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace qv::bench {

namespace {

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
    std::array<char, 1024> text{};
    va_list values;
    va_start(values, pattern);
    std::vsnprintf(text.data(), text.size(), pattern, values);
    va_end(values);
    return text.data();
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const timeval& user = usage.ru_utime;
    const timeval& system = usage.ru_stime;
    return static_cast<double>(user.tv_sec + system.tv_sec) +
           static_cast<double>(user.tv_usec + system.tv_usec) / 1e6;
}

// Time every processor spent on anything but idling or waiting for the disk, time taken by the
// hypervisor included.
double machine_busy_seconds() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    double user = 0;
    double nice = 0;
    double system = 0;
    double idle = 0;
    double iowait = 0;
    double irq = 0;
    double softirq = 0;
    double steal = 0;
    in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    return (user + nice + system + irq + softirq + steal) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string format_load(const std::vector<double>& load) {
    if (load.size() != 3) {
        return "illisible";
    }
    return format("%.2f / %.2f / %.2f sur 1 / 5 / 15 min", load[0], load[1], load[2]);
}

} // namespace

std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, characters(text)), ' ');
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Spread spread_of(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    const auto [min, max] = std::ranges::minmax(values);
    return {.min = min, .median = median(std::move(values)), .max = max};
}

std::string format_spread(const Spread& spread) {
    return format("%.2f – %.2f – %.2f", spread.min, spread.median, spread.max);
}

LoadWatch::LoadWatch()
    : processors_(static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)))),
      start_(sample()) {}

LoadWatch::Sample LoadWatch::sample() {
    Sample sample;
    std::ifstream in("/proc/loadavg");
    for (double value = 0; sample.load.size() < 3 && in >> value;) {
        sample.load.push_back(value);
    }
    sample.machine_busy_seconds = machine_busy_seconds();
    sample.own_cpu_seconds = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
    sample.at = std::chrono::steady_clock::now();
    return sample;
}

std::string LoadWatch::before() const {
    return format("Charge avant : %s (%u processeurs)\n", format_load(start_.load).c_str(),
                  processors_);
}

void LoadWatch::add_own_cpu(double seconds) {
    own_cpu_elsewhere_ += seconds;
}

std::string LoadWatch::after() const {
    const Sample end = sample();
    const double wall = std::chrono::duration<double>(end.at - start_.at).count();
    const double own = end.own_cpu_seconds - start_.own_cpu_seconds + own_cpu_elsewhere_;
    const double others =
        wall > 0
            ? std::max(0.0, (end.machine_busy_seconds - start_.machine_busy_seconds - own) / wall)
            : 0;
    std::string text = format("Charge après : %s, celle du banc comprise ; le reste de la machine "
                              "a occupé %.1f des %u processeurs pendant les %.1f s de mesure\n",
                              format_load(end.load).c_str(), others, processors_, wall);
    const double load = std::max(start_.load.empty() ? 0 : start_.load[0], others);
    const double n = processors_;
    if (load > n / 2) {
        text += format("ATTENTION : machine chargée (%.1f, plus de la moitié des %u processeurs) : "
                       "les rapports sont faussés, une référence à un seul fil y perd plus que "
                       "les fils du lanceur ; mesurez sur une machine calme, ou citez la charge à "
                       "côté de chaque chiffre.\n",
                       load, processors_);
    } else if (load < n / 4) {
        text += "Machine calme (charge sous 1 pour 4 processeurs) : les chiffres se citent tels "
                "quels.\n";
    } else {
        text += format("Charge modérée (%.1f pour %u processeurs) : citez-la à côté des "
                       "chiffres.\n",
                       load, processors_);
    }
    return text;
}

} // namespace qv::bench
