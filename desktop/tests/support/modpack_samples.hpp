#pragma once

#include "core/crypto.hpp"
#include "core/json.hpp"

#include <string>

namespace qv::testing_support {

// A manifest that passes validation, as the community API would publish it.
inline json sample_manifest(std::uint32_t revision = 7) {
    return {{"version", "2.1.0"},
            {"revision", revision},
            {"publishedAt", "2026-11-02T18:00:00Z"},
            {"minecraftVersion", "1.21.1"},
            {"fabricLoaderVersion", "0.16.10+build_2"},
            {"mods",
             {{{"id", "sodium"},
               {"name", "Sodium"},
               {"version", "0.6.0"},
               {"file", "Sodium(Fabric)-0.6.jar"},
               {"sha256", std::string(64, 'a')},
               {"size", 1024}}}},
            {"configs",
             {{{"path", "xaero/minimap.toml"}, {"content", "zoom = 2\n"}, {"force", true}}}}};
}

// The envelope text of `payload` signed with `private_key`.
inline std::string signed_envelope(const std::string& payload, const std::string& private_key) {
    const json envelope = {
        {"payload", payload},
        {"signature", encode_base64(ed25519_sign(private_key, payload).value())}};
    return envelope.dump();
}

} // namespace qv::testing_support
