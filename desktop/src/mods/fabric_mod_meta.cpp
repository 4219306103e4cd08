#include "mods/fabric_mod_meta.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <zip.h>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

constexpr zip_uint64_t max_meta_bytes = 1024 * 1024;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;
using ArchiveEntry = std::unique_ptr<zip_file_t, EntryClose>;

// Through a descriptor checked to be a regular file, so that a named pipe or a device never
// reaches the archive reader (which would wait on it or read it without end). A link is followed:
// the file may be any the player names, and a link among the personal mods is recognised as the
// mod it leads to (so that it can be removed).
Archive open_archive(const fs::path& file) {
    auto opened = open_regular_file(file, LinkRule::follow);
    if (!opened) {
        return nullptr;
    }
    int error = 0;
    zip_t* archive = zip_fdopen(opened->descriptor.get(), 0, &error);
    if (archive != nullptr) {
        // The archive has taken the descriptor over.
        static_cast<void>(opened->descriptor.release());
    }
    return Archive(archive);
}

// The bytes of the archive's fabric.mod.json. The size the archive declares may lie, so the
// limit also holds for the bytes actually inflated; libzip checks the CRC once the end is read.
std::optional<std::string> read_meta_entry(zip_t* archive) {
    const zip_int64_t index = zip_name_locate(archive, "fabric.mod.json", ZIP_FL_ENC_RAW);
    if (index < 0) {
        return std::nullopt;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t needed =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & needed) != needed || stat.encryption_method != ZIP_EM_NONE ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) ||
        stat.size > max_meta_bytes) {
        return std::nullopt;
    }
    const ArchiveEntry entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(stat.size);
    std::array<char, 16 * 1024> chunk{};
    for (;;) {
        // One byte past the limit is enough to know the entry is too large.
        const zip_uint64_t wanted =
            std::min<zip_uint64_t>(chunk.size(), max_meta_bytes + 1 - bytes.size());
        const zip_int64_t read = zip_fread(entry.get(), chunk.data(), wanted);
        if (read < 0) {
            return std::nullopt;
        }
        if (read == 0) {
            return bytes;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(read));
        if (bytes.size() > max_meta_bytes) {
            return std::nullopt;
        }
    }
}

const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A text that identifies the mod: trimmed, and dropped when empty or an unexpanded build
// placeholder.
std::optional<std::string> identity_text(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    const std::string_view text = trim_white_space(value->get_ref<const std::string&>());
    if (text.empty() || text.find("${") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::vector<std::string>> minecraft_predicates(const json& value) {
    if (value.is_string()) {
        return std::vector{value.get<std::string>()};
    }
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> predicates;
    for (const json& item : value) {
        if (item.is_string()) {
            predicates.push_back(item.get<std::string>());
        }
    }
    if (predicates.empty()) {
        return std::nullopt;
    }
    return predicates;
}

FabricModMeta meta_from(const json& root) {
    FabricModMeta meta;
    if (!root.is_object()) {
        return meta;
    }
    meta.id = identity_text(root, "id");
    meta.name = identity_text(root, "name");
    meta.version = identity_text(root, "version");
    if (const json* depends = member(root, "depends"); depends != nullptr && depends->is_object()) {
        for (const auto& [key, value] : depends->items()) {
            if (key == "minecraft") {
                meta.minecraft = minecraft_predicates(value);
            } else if (key != "java" && key != "fabricloader") {
                meta.required_ids.push_back(key);
            }
        }
        std::ranges::sort(meta.required_ids);
    }
    if (const json* provides = member(root, "provides");
        provides != nullptr && provides->is_array()) {
        for (const json& item : *provides) {
            if (item.is_string()) {
                meta.provides.push_back(item.get<std::string>());
            } else if (const json* id = item.is_object() ? member(item, "id") : nullptr;
                       id != nullptr && id->is_string()) {
                meta.provides.push_back(id->get<std::string>());
            }
        }
    }
    return meta;
}

} // namespace

FabricModMeta read_fabric_mod_meta(const fs::path& file) {
    const Archive archive = open_archive(file);
    if (!archive) {
        return {};
    }
    const std::optional<std::string> text = read_meta_entry(archive.get());
    if (!text || !is_valid_utf8(*text)) {
        return {};
    }
    // A key given twice keeps its last value.
    const auto document = parse_json_last_wins(*text);
    if (!document) {
        return {};
    }
    return meta_from(document->value);
}

} // namespace qv::game
