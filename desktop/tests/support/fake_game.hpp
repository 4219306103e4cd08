#pragma once

#include "support/temp_folder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::testing_support {

// The stand-in for the game's Java (tests/fake_java.cpp) and the program that starts it the
// launcher's way and exits (tests/game_starter.cpp).
inline const std::filesystem::path fake_java_program = QUORVEL_FAKE_JAVA;
inline const std::filesystem::path game_starter_program = QUORVEL_GAME_STARTER;

// Writes the fake Java's instructions and points QUORVEL_FAKE_GAME_SCRIPT at them for as long as
// the object lives.
class FakeGameScript {
  public:
    FakeGameScript(const std::filesystem::path& file, std::string_view instructions) {
        write_text(file, instructions);
        ::setenv("QUORVEL_FAKE_GAME_SCRIPT", file.c_str(), 1);
    }
    FakeGameScript(const FakeGameScript&) = delete;
    FakeGameScript& operator=(const FakeGameScript&) = delete;
    ~FakeGameScript() { ::unsetenv("QUORVEL_FAKE_GAME_SCRIPT"); }
};

// Waits until the file exists, up to a limit that only a broken program reaches.
inline bool wait_for_file(const std::filesystem::path& path) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The fake Java's "record" file: each key with its values in file order, escapes undone.
using FakeGameRecord = std::map<std::string, std::vector<std::string>, std::less<>>;

inline FakeGameRecord read_fake_game_record(const std::filesystem::path& path) {
    FakeGameRecord record;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        std::string value;
        for (std::size_t i = space + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char escaped = line[++i];
                value += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
            } else {
                value += line[i];
            }
        }
        record[line.substr(0, space)].push_back(value);
    }
    return record;
}

// The one value of a key of the record, or "" (with a failure) when it has none or several.
inline std::string record_value(const FakeGameRecord& record, std::string_view key) {
    const auto found = record.find(key);
    if (found == record.end() || found->second.size() != 1) {
        ADD_FAILURE() << "record key " << key;
        return {};
    }
    return found->second.front();
}

} // namespace qv::testing_support
