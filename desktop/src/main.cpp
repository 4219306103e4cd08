#include "app/run.hpp"
#include "app/version_option.hpp"

#include <cstdio>
#include <span>

int main(int argc, char** argv) {
    // Before anything else: the check that a launcher update makes of a new program.
    if (const auto status = qv::app::answer_version_option(
            std::span<const char* const>(argv, static_cast<std::size_t>(argc)), stdout)) {
        return *status;
    }
    qv::app::run();
}
