/*
 * Turns a fetch failure into the caller's words: words_for picks the pattern for the failure's
 * kind, and fetch_failure_text copies it, replacing each "{field}" with field_value's text for
 * that name.
 */
#include "download/fetch_failure_text.hpp"

#include "core/http_status.hpp"
#include "core/text.hpp"

namespace qv::game {
namespace {

std::string_view words_for(const FetchFailure& failure, const FetchWords& words) {
    switch (failure.kind) {
    case FetchFailure::Kind::refused:
        return words.refused.view();
    case FetchFailure::Kind::announced_too_large:
        return words.announced_too_large.view();
    case FetchFailure::Kind::too_large:
        return words.too_large.view();
    case FetchFailure::Kind::incomplete:
        return words.incomplete.view();
    case FetchFailure::Kind::transfer:
        // A transfer failure with status 0 never got a reply's head, so it takes the unsent words.
        return failure.status == 0 ? words.unsent.view() : words.interrupted.view();
    case FetchFailure::Kind::file:
        return words.file.view();
    case FetchFailure::Kind::digest:
        return words.digest.view();
    }
    // Reached only for a kind value outside the enumerators.
    return words.interrupted.view();
}

std::string field_value(std::string_view field, const FetchFailure& failure,
                        const FetchSubject& subject) {
    if (field == "name") {
        return std::string(subject.name);
    }
    if (field == "status") {
        return status_text(failure.status);
    }
    if (field == "bytes") {
        return std::to_string(failure.bytes);
    }
    if (field == "cap_size") {
        return byte_cap_text(subject.cap);
    }
    if (field == "text") {
        return failure.text;
    }
    // FetchText admits no other field.
    return decode_utf8_lossy(subject.part.native());
}

} // namespace

std::string fetch_failure_text(const FetchFailure& failure, const FetchWords& words,
                               const FetchSubject& subject) {
    const std::string_view pattern = words_for(failure, words);
    std::string text;
    std::size_t at = 0;
    // Each round copies the text up to the next "{", then the value of the field it opens, and
    // resumes after its "}".
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        // A "{" with no later "}" leaves the rest of the pattern as written.
        const std::size_t close =
            open == std::string_view::npos ? open : pattern.find('}', open + 1);
        if (close == std::string_view::npos) {
            text += pattern.substr(at);
            break;
        }
        // For "Échec de {name} ({status})" with name "x.jar" and status 404, this gives "Échec de
        // x.jar (404 Not Found)".
        text += pattern.substr(at, open - at);
        text += field_value(pattern.substr(open + 1, close - open - 1), failure, subject);
        at = close + 1;
    }
    return text;
}

} // namespace qv::game
