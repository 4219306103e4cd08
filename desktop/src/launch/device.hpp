#pragma once

#include "core/http.hpp"
#include "core/shell.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// This installation's Ed25519 key, which the API certifies for the game at each launch.
struct Device {
    std::string key_id;             // 16 lower-case hexadecimal digits
    std::string public_key;         // standard Base64 of the 32-byte key
    std::filesystem::path key_file; // device.pk8: the private key in PKCS#8 form, for the game

    bool operator==(const Device&) const = default;
};

// The device kept in device.json and device.pk8 of the application data folder. When either file
// is missing or damaged, or the key file's key is not the one device.json names, a new key pair
// replaces both. Nothing when the folder cannot be found or the files cannot be written: the
// cause goes through fail_with_log, and the launch goes on without a device.
std::optional<Device> load_or_create_device(Shell& app);

// Registers the device under the player's session (POST /devices), then asks for its
// certificate (POST /devices/{key id}/cert), also after a failed registration, which is told on
// standard error. The certificate's text; nothing, silently, when the API gives none.
std::optional<std::string> register_device(const HttpClient& client, std::string_view api_base,
                                           std::string_view access_token, const Device& device);

// The name the device is registered under: the host name, else the variable USER, else USERNAME,
// followed by " (Linux)".
std::string device_name();

// The first candidate that is present and valid UTF-8 (empty counts), else "Appareil", followed
// by " (Linux)".
std::string device_name_from(const std::vector<std::optional<std::string>>& candidates);

} // namespace qv::game
