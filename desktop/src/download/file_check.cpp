/*
 * Decides whether an installed file must be fetched again, and computes file digests.
 * needs_download checks type and size with lstat. Then, as DigestCheck allows, it hashes the file
 * through file_digest_hex, which reads the opened regular file in 64 KiB pieces into a Hasher.
 * same_digest compares the hex ignoring case.
 */
#include "download/file_check.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qv::game {

namespace {

constexpr std::size_t hash_read_size = 64 * 1024;

std::string last_error_text() {
    return last_system_error().message();
}

} // namespace

bool same_digest(std::string_view computed, std::string_view expected) {
    // Equality needs equal lengths, so a shortened expected digest never matches.
    return std::ranges::equal(computed, expected,
                              [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

std::optional<DigestKind> digest_kind(const ExpectedHash& hash) {
    switch (hash.kind) {
    case ExpectedHash::Kind::sha1:
        return DigestKind::sha1;
    case ExpectedHash::Kind::sha256:
        return DigestKind::sha256;
    case ExpectedHash::Kind::sha512:
        return DigestKind::sha512;
    case ExpectedHash::Kind::none:
        break;
    }
    // none, like any value outside the cases, gives no digest.
    return std::nullopt;
}

qv::Expected<std::string, std::string> file_digest_hex(const std::filesystem::path& path,
                                                       DigestKind kind) {
    const auto file = open_regular_file(path, LinkRule::refuse);
    if (!file) {
        return tl::unexpected(file.error().message());
    }
    Hasher hasher(kind);
    std::array<char, hash_read_size> buffer{};
    for (;;) {
        const ssize_t got = ::read(file->descriptor.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A read cut short by a signal is retried instead of failing the digest.
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(last_error_text());
        }
        if (got == 0) {
            break;
        }
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return hasher.finish_hex();
}

bool needs_download(const DownloadJob& job, DigestCheck check) {
    // Only a plain file counts: a link standing there is never read through, it is replaced.
    struct stat info {};
    if (::lstat(job.destination.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (job.size != 0 && static_cast<std::uint64_t>(info.st_size) != job.size)) {
        return true;
    }
    std::optional<DigestKind> kind = digest_kind(job.expected_hash);
    // Under sha256_only, a SHA-1 file passes on its length alone.
    if (kind == DigestKind::sha1 && check != DigestCheck::every_digest) {
        kind.reset();
    }
    if (kind) {
        const auto digest = file_digest_hex(job.destination, *kind);
        // A file that cannot be read counts as needing a download, like one whose digest differs.
        if (!digest || !same_digest(*digest, job.expected_hash.hex)) {
            return true;
        }
    }
    return false;
}

} // namespace qv::game
