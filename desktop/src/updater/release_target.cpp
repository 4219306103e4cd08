/*
 * Names the processor this build targets, as text and as its ELF machine number, and builds and
 * checks the signed release comment from it. The processor is fixed at compile time, and a build
 * for any other processor stops with an error.
 */
#include "updater/release_target.hpp"

#include "core/text.hpp"

#include <elf.h>

namespace qv::updater {

namespace {

// Caps how much of a refused comment is quoted back in the refusal.
constexpr std::size_t shown_comment_bytes = 120;

} // namespace

std::string_view program_architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
#error "self-update: unknown processor, add its name and ELF machine here"
#endif
}

std::uint16_t program_elf_machine() {
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#endif
}

std::string release_comment(std::string_view version) {
    return "quorvel-portal " + std::string(version) + " linux " +
           std::string(program_architecture());
}

qv::Expected<void, std::string> check_release_comment(std::string_view comment,
                                                      std::string_view version) {
    const std::string expected = release_comment(version);
    if (comment != expected) {
        return tl::unexpected("signé pour « " + printable_excerpt(comment, shown_comment_bytes) +
                              " » et non pour « " + expected + " »");
    }
    return {};
}

} // namespace qv::updater
