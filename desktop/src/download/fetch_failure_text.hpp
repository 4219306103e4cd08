#pragma once

#include "download/part_file.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::game {

// A caller's French for each way a fetch fails. In each text "{name}" is the subject's name,
// "{status}" the reply's status and reason phrase ("404 Not Found"), "{bytes}" the bytes announced
// or received, "{cap}" the subject's cap in bytes and "{cap_size}" the same in Mo or Ko
// ("512 Mo"), "{text}" the failure's own text (a transfer's error, a file error's message, the
// digest computed) and "{part}" the part file's path. Written with designated initializers, a
// case a caller leaves out fails the build (-Wmissing-field-initializers).
struct FetchWords {
    std::string_view refused;             // a status other than a success
    std::string_view announced_too_large; // a Content-Length past the cap
    std::string_view too_large;           // a body that went past the cap
    std::string_view incomplete;          // a body shorter than its Content-Length
    std::string_view unsent;              // a transfer that failed before any reply
    std::string_view interrupted;         // a transfer that failed after the reply's head
    std::string_view file;                // the part file could not be made, written or placed
    std::string_view digest;              // another digest than the expected one
};

// What was fetched, as the messages speak of it.
struct FetchSubject {
    std::string_view name{};
    std::uint64_t cap = 0; // the job's max_bytes
    std::filesystem::path part{};
};

// Why a fetch failed, in the caller's words: the one mapping of the failures to French.
std::string fetch_failure_text(const FetchFailure& failure, const FetchWords& words,
                               const FetchSubject& subject);

} // namespace qv::game
