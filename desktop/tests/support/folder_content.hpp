#pragma once

#include "support/temp_folder.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace qv::testing_support {

// A folder's entries and their bytes; a link shows as "-> target", a folder as "/".
using FolderContent = std::map<std::string, std::string>;

inline FolderContent content_of(const std::filesystem::path& folder) {
    FolderContent content;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            content[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            content[name] = "/";
        } else {
            content[name] = read_text(entry.path());
        }
    }
    return content;
}

} // namespace qv::testing_support
