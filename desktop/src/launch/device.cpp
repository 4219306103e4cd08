#include "launch/device.hpp"

#include "core/command_error.hpp"
#include "core/console_line.hpp"
#include "core/crypto.hpp"
#include "core/files.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace qv::game {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::string_view folder_missing = "Dossier de configuration introuvable.";
constexpr std::string_view key_write_failed = "Impossible d'écrire la clé de l'appareil.";

// RFC 8410: the PKCS#8 form of an Ed25519 private key without its public half is this DER prefix
// followed by the 32-byte seed.
constexpr std::string_view pkcs8_prefix =
    "\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20"sv;
constexpr std::size_t key_file_size = pkcs8_prefix.size() + ed25519_private_key_size;
static_assert(key_file_size == 48);
constexpr std::size_t key_id_bytes = 8;

// Far more than the API's certificate; a longer reply is no answer.
constexpr std::size_t max_device_reply_bytes = 64 * 1024;

// The content of device.json.
struct Meta {
    std::string key_id;
    std::string public_key;
};

constexpr auto meta_shape =
    record_shape<Meta>("struct Meta", required_member("key_id", &Meta::key_id, read_string),
                       required_member("public_key", &Meta::public_key, read_string));

// The reply to the certificate request; the expiry is checked and not used.
struct Cert {
    std::string cert;
    std::int64_t exp = 0;
};

constexpr auto cert_shape =
    record_shape<Cert>("struct Cert", required_member("cert", &Cert::cert, read_string),
                       required_member("exp", &Cert::exp, read_i64));

// Overwrites a copy of the private key with zeros when it goes.
class WipedOnExit {
  public:
    explicit WipedOnExit(std::string& bytes) : bytes_(bytes) {}
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;
    ~WipedOnExit() { wipe_bytes(bytes_); }

  private:
    std::string& bytes_;
};

// The key id also names an address of the API, so only the form this launcher writes is taken.
bool is_key_id(std::string_view text) {
    return text.size() == 2 * key_id_bytes && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The key file's bytes when it holds exactly key_file_size of them (read no further), else
// nothing. A link in its place is not followed.
std::optional<std::string> read_key_file(const fs::path& path) {
    const auto opened = open_regular_file(path, LinkRule::refuse);
    if (!opened) {
        return std::nullopt;
    }
    const FileDescriptor& file = opened->descriptor;
    // One byte more than a key file holds tells a longer file.
    std::string bytes(key_file_size + 1, '\0');
    const WipedOnExit wiped(bytes);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    if (filled != key_file_size) {
        return std::nullopt;
    }
    std::optional<std::string> key(std::in_place, key_file_size, '\0');
    std::copy_n(bytes.begin(), key_file_size, key->begin());
    return key;
}

// The device of the two files, when both read and agree.
std::optional<Device> load_device(const fs::path& meta_file, const fs::path& key_file) {
    auto key = read_key_file(key_file);
    if (!key) {
        return std::nullopt;
    }
    const WipedOnExit wiped(*key);
    if (!key->starts_with(pkcs8_prefix)) {
        return std::nullopt;
    }
    const auto text = read_regular_file(meta_file, max_state_file_bytes, LinkRule::refuse);
    if (!text) {
        return std::nullopt;
    }
    auto meta = read_strict_text(*text, read_shaped<meta_shape>);
    if (!meta || !is_key_id(meta->key_id)) {
        return std::nullopt;
    }
    const auto public_key =
        ed25519_public_key_of(std::string_view(*key).substr(pkcs8_prefix.size()));
    if (!public_key || encode_base64(*public_key) != meta->public_key) {
        return std::nullopt;
    }
    return Device{std::move(meta->key_id), std::move(meta->public_key), key_file};
}

// A new key pair, written over both files.
std::optional<Device> create_device(const fs::path& folder, const fs::path& meta_file,
                                    const fs::path& key_file) {
    Ed25519KeyPair pair = generate_ed25519_key_pair();
    const WipedOnExit wiped_seed(pair.private_key);
    Meta meta{encode_hex(random_bytes(key_id_bytes)), encode_base64(pair.public_key)};

    if (const std::error_code error = create_dirs(folder, FileAccess::owner_only)) {
        // Logged as it is made; the caller goes on without a device.
        static_cast<void>(fail_with_log(std::string(folder_missing), error.message()));
        return std::nullopt;
    }
    std::string key;
    const WipedOnExit wiped_key(key);
    key.reserve(key_file_size); // one buffer, so no stray copy of the seed is left behind
    key.append(pkcs8_prefix).append(pair.private_key);
    if (const std::error_code error = write_file_atomic(key_file, key, FileAccess::owner_only)) {
        // Logged as it is made; the caller goes on without a device.
        static_cast<void>(fail_with_log(std::string(key_write_failed), error.message()));
        return std::nullopt;
    }
    if (const std::error_code error =
            write_file_atomic(meta_file, dump_pretty(write_record(meta, meta_shape)))) {
        // Logged as it is made; the caller goes on without a device.
        static_cast<void>(fail_with_log(std::string(key_write_failed), error.message()));
        return std::nullopt;
    }
    return Device{std::move(meta.key_id), std::move(meta.public_key), key_file};
}

// Registration failures only cost a line on standard error: the certificate is asked for anyway.
void announce_device(const HttpClient& client, std::string_view api_base,
                     std::string_view access_token, const Device& device) {
    HttpRequest request = HttpRequest::post(std::string(api_base) + "/devices");
    request.bearer_token = std::string(access_token);
    request.set_json_body(
        json{{"keyId", device.key_id}, {"name", device_name()}, {"publicKey", device.public_key}});
    std::optional<int> status;
    const auto response = client.send(
        request,
        [&status](const HttpResponseHead& head) {
            status = head.status;
            return true;
        },
        max_device_reply_bytes);
    if (!status) {
        write_console_line("[device] ", "API injoignable pour l'enregistrement de l'appareil : " +
                                            response.error().text);
    } else if (!is_success_status(*status)) {
        write_console_line("[device] ",
                           "enregistrement refusé par l'API (" + status_text(*status) + ")");
    }
}

std::optional<std::string> fetch_certificate(const HttpClient& client, std::string_view api_base,
                                             std::string_view access_token, const Device& device) {
    HttpRequest request =
        HttpRequest::post(std::string(api_base) + "/devices/" + device.key_id + "/cert");
    request.bearer_token = std::string(access_token);
    auto response = client.send(request, {}, max_device_reply_bytes);
    if (!response || is_error_status(response->status)) {
        return std::nullopt;
    }
    auto cert = read_strict_text(response->body, read_shaped<cert_shape>);
    if (!cert) {
        return std::nullopt;
    }
    return std::move(cert->cert);
}

std::optional<std::string> host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name.front() == '\0') {
        return std::nullopt;
    }
    return std::string(name.data());
}

std::optional<std::string> environment_value(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

std::optional<Device> load_or_create_device(Shell& app) {
    const auto folder = app.app_data_dir();
    if (!folder) {
        // Logged as it is made; the caller goes on without a device.
        static_cast<void>(fail_with_log(std::string(folder_missing), folder.error().text));
        return std::nullopt;
    }
    const fs::path meta_file = *folder / "device.json";
    const fs::path key_file = *folder / "device.pk8";
    if (auto device = load_device(meta_file, key_file)) {
        return device;
    }
    return create_device(*folder, meta_file, key_file);
}

std::optional<std::string> register_device(const HttpClient& client, std::string_view api_base,
                                           std::string_view access_token, const Device& device) {
    announce_device(client, api_base, access_token, device);
    return fetch_certificate(client, api_base, access_token, device);
}

std::string device_name_from(const std::vector<std::optional<std::string>>& candidates) {
    for (const auto& candidate : candidates) {
        if (candidate && is_valid_utf8(*candidate)) {
            return *candidate + " (Linux)";
        }
    }
    return "Appareil (Linux)";
}

std::string device_name() {
    return device_name_from(
        {host_name(), environment_value("USER"), environment_value("USERNAME")});
}

} // namespace qv::game
