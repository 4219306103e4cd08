#pragma once

#include "download/part_file.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::game {

// The fields a caller's words may name: "{name}" the subject's name, "{status}" the reply's status
// and reason phrase ("404 Not Found"), "{bytes}" the bytes announced or received, "{cap_size}"
// the subject's cap in Mo, Ko or octets (byte_cap_text), "{text}" the failure's own text (a
// transfer's error, a file error's message, the digest computed) and "{part}" the part file's
// path.
inline constexpr std::array<std::string_view, 6> fetch_fields = {"name",     "status", "bytes",
                                                                 "cap_size", "text",   "part"};

// True when every "{" of `words` opens a field of fetch_fields closed by "}".
constexpr bool names_only_fetch_fields(std::string_view words) {
    for (std::size_t open = words.find('{'); open != std::string_view::npos;
         open = words.find('{', open + 1)) {
        const std::size_t close = words.find('}', open + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view field = words.substr(open + 1, close - open - 1);
        if (std::ranges::find(fetch_fields, field) == fetch_fields.end()) {
            return false;
        }
        open = close;
    }
    return true;
}

// The words of one case, checked as they are compiled: a placeholder that names no field fails
// the build instead of reaching the player as written.
class FetchText {
  public:
    consteval FetchText(const char* words) : words_(words) {
        if (!names_only_fetch_fields(words_)) {
            throw "a placeholder of these words names no field of fetch_fields";
        }
    }

    constexpr std::string_view view() const { return words_; }

  private:
    std::string_view words_;
};

// A caller's French for each way a fetch fails. Written with designated initializers, a case a
// caller leaves out fails the build (-Wmissing-field-initializers).
struct FetchWords {
    FetchText refused;             // a status other than a success
    FetchText announced_too_large; // a Content-Length past the cap
    FetchText too_large;           // a body that went past the cap
    FetchText incomplete;          // a body shorter than its Content-Length
    FetchText unsent;              // a transfer that failed before any reply
    FetchText interrupted;         // a transfer that failed after the reply's head
    FetchText file;                // the part file could not be made, written or placed
    FetchText digest;              // another digest than the expected one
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
