#pragma once

#include "core/expected.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qv::inline core {

using json = nlohmann::ordered_json;

enum class CommandErrorKind : std::uint8_t {
    cancelled,
    microsoft_auth_failed,
    xbox_live_failed,
    xsts_failed,
    xsts_no_xbox_account,
    minecraft_auth_failed,
    rate_limited,
    no_minecraft_profile,
    refresh_failed,
    network,
    invalid_session,
    operation_failed,
};

std::string_view kind_text(CommandErrorKind kind);

// The error value of every command: a kind and a French sentence shown to the user as is.
struct CommandError {
    CommandErrorKind kind;
    std::string message;

    bool operator==(const CommandError&) const = default;
};

template <class T> using Result = Expected<T, CommandError>;

inline constexpr std::string_view network_error_message =
    "Problème de connexion réseau. Vérifiez votre connexion et réessayez.";
inline constexpr std::string_view invalid_session_message = "La session locale est invalide.";

CommandError command_error(CommandErrorKind kind, std::string_view message);

// "operation_failed" with the caller's message; the cause goes to standard error after "[jeu] "
// and to the launcher log after "Erreur : ".
CommandError fail_with_log(std::string message, std::string_view cause);

// "network"; the detail goes to standard error only.
CommandError network_error(std::string_view detail);

// "invalid_session"; the detail goes to standard error only.
CommandError invalid_session_error(std::string_view detail);

// {"kind", "message"}, in that order.
json to_json(const CommandError& error);

} // namespace qv::inline core
