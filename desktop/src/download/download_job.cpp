/*
 * Builds a job's expected hash: kind none with an empty digest when no SHA-1 is given.
 */
#include "download/download_job.hpp"

#include <utility>

namespace qv::game {

ExpectedHash ExpectedHash::from_sha1(const std::optional<std::string>& sha1) {
    if (!sha1) {
        return {};
    }
    return {Kind::sha1, *sha1};
}

ExpectedHash ExpectedHash::sha256(std::string hex) {
    return {Kind::sha256, std::move(hex)};
}

} // namespace qv::game
