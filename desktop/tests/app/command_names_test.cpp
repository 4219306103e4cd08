#include "app/dispatcher.hpp"

#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace qv::app {
namespace {

// Commands the page already calls whose native side comes later. Each one leaves this list when
// its row joins the dispatcher's table.
const std::set<std::string> commands_still_to_come = {};

// The members of the page's `export interface Commands { … }`: each command starts a line
// indented by two spaces, and the block ends at the first line that is exactly "}".
std::set<std::string> page_command_names(const char* path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    const std::regex member("  ([A-Za-z_$][A-Za-z0-9_$]*)\\??:.*");
    std::set<std::string> names;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (!inside) {
            inside = line == "export interface Commands {";
        } else if (line == "}") {
            break;
        } else if (std::smatch found; std::regex_match(line, found, member)) {
            names.insert(found[1]);
        }
    }
    return names;
}

TEST(CommandNames, TheNativeTableAndThePageMapNameTheSameCommands) {
    const std::set<std::string> page = page_command_names(QUORVEL_COMMAND_MAP);
    const std::set<std::string> native(command_names().begin(), command_names().end());

    std::set<std::string> unknown_to_page;
    std::ranges::set_difference(native, page,
                                std::inserter(unknown_to_page, unknown_to_page.end()));
    EXPECT_THAT(unknown_to_page, testing::IsEmpty());

    std::set<std::string> not_yet_native;
    std::ranges::set_difference(page, native, std::inserter(not_yet_native, not_yet_native.end()));
    EXPECT_EQ(not_yet_native, commands_still_to_come);
}

} // namespace
} // namespace qv::app
