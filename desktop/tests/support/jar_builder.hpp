#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <zip.h>

namespace qv::testing_support {

// One file of a test jar, deflated unless told otherwise; encrypted with the password "secret"
// when `encryption` names a method.
struct JarEntry {
    std::string name;
    std::string bytes;
    zip_int32_t compression = ZIP_CM_DEFLATE;
    zip_uint16_t encryption = ZIP_EM_NONE;
};

// Writes a ZIP archive of `entries`, in their order, creating the parent folders. libzip writes
// no file at all for an archive without entries. Aborts when libzip refuses.
inline void write_jar(const std::filesystem::path& path, const std::vector<JarEntry>& entries) {
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        std::abort();
    }
    for (const JarEntry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index =
            source == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            std::abort();
        }
        const auto added = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, added, entry.compression, 0) != 0 ||
            (entry.encryption != ZIP_EM_NONE &&
             zip_file_set_encryption(archive, added, entry.encryption, "secret") != 0)) {
            zip_discard(archive);
            std::abort();
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        std::abort();
    }
}

} // namespace qv::testing_support
