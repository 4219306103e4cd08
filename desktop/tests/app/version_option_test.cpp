#include "app/version_option.hpp"
#include "build_config.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::app {
namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// What the program writes for these arguments, and its exit status when it answers.
std::pair<std::optional<int>, std::string> answer(std::vector<const char*> arguments) {
    const std::unique_ptr<std::FILE, CloseFile> out(std::tmpfile());
    const auto status = answer_version_option(arguments, out.get());
    std::rewind(out.get());
    std::array<char, 256> buffer{};
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), out.get());
    return {status, std::string(buffer.data(), count)};
}

TEST(VersionOption, AloneItPrintsTheVersionAndALineFeed) {
    EXPECT_EQ(
        answer({"Quorvel", "--version"}),
        std::make_pair(std::optional<int>(EXIT_SUCCESS), std::string(build::app_version) + "\n"));
    for (const std::vector<const char*>& other : std::vector<std::vector<const char*>>{
             {"Quorvel"},
             {"Quorvel", "quorvel://rejoindre"},
             {"Quorvel", "--version", "quorvel://rejoindre"},
             {"Quorvel", "--automation", "--version"},
             {"Quorvel", "--Version"},
         }) {
        EXPECT_EQ(answer(other), std::make_pair(std::optional<int>(), std::string()))
            << other.size();
    }
}

} // namespace
} // namespace qv::app
