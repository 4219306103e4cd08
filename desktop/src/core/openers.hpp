#pragma once

#include <filesystem>
#include <string>

namespace qv::inline core {

// file:// followed by the absolute path, each of its segments percent-encoded, so that spaces,
// "#", "?" and "%" in folder names reach the file manager as they are.
std::string file_uri(const std::filesystem::path& folder);

} // namespace qv::inline core
