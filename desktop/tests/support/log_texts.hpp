#pragma once

#include "core/launcher_log.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qv::testing_support {

// The texts of the launcher log's lines, oldest first.
inline std::vector<std::string> launcher_texts() {
    std::vector<std::string> texts;
    for (const LogLine& line : snapshot_logs()) {
        texts.push_back(line.text);
    }
    return texts;
}

// The texts of update.log lines, each checked for its time-stamp prefix.
inline std::vector<std::string> stamped_texts(const std::string& content) {
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} UTC  (.*)$)");
    std::vector<std::string> texts;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
        texts.push_back(match.size() > 1 ? match[1].str() : line);
    }
    return texts;
}

inline std::vector<std::string> update_log_texts(const std::filesystem::path& log) {
    return stamped_texts(read_text(log));
}

} // namespace qv::testing_support
