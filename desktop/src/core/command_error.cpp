#include "core/command_error.hpp"

#include "core/console_line.hpp"
#include "core/launcher_log.hpp"

namespace qv::inline core {

std::string_view kind_text(CommandErrorKind kind) {
    switch (kind) {
    case CommandErrorKind::cancelled:
        return "cancelled";
    case CommandErrorKind::microsoft_auth_failed:
        return "microsoft_auth_failed";
    case CommandErrorKind::xbox_live_failed:
        return "xbox_live_failed";
    case CommandErrorKind::xsts_failed:
        return "xsts_failed";
    case CommandErrorKind::xsts_no_xbox_account:
        return "xsts_no_xbox_account";
    case CommandErrorKind::minecraft_auth_failed:
        return "minecraft_auth_failed";
    case CommandErrorKind::rate_limited:
        return "rate_limited";
    case CommandErrorKind::no_minecraft_profile:
        return "no_minecraft_profile";
    case CommandErrorKind::refresh_failed:
        return "refresh_failed";
    case CommandErrorKind::network:
        return "network";
    case CommandErrorKind::invalid_session:
        return "invalid_session";
    case CommandErrorKind::operation_failed:
        return "operation_failed";
    }
    return "operation_failed";
}

CommandError command_error(CommandErrorKind kind, std::string_view message) {
    return CommandError{kind, std::string(message)};
}

CommandError fail_with_log(std::string message, std::string_view cause) {
    write_console_line("[jeu] ", cause);
    std::string line = "Erreur : ";
    line.append(cause);
    append_launcher_log(line);
    return CommandError{CommandErrorKind::operation_failed, std::move(message)};
}

CommandError network_error(std::string_view detail) {
    write_console_line("[auth] erreur réseau: ", detail);
    return command_error(CommandErrorKind::network, network_error_message);
}

CommandError invalid_session_error(std::string_view detail) {
    write_console_line("[auth] session locale invalide: ", detail);
    return command_error(CommandErrorKind::invalid_session, invalid_session_message);
}

json to_json(const CommandError& error) {
    json object = json::object();
    object["kind"] = kind_text(error.kind);
    object["message"] = error.message;
    return object;
}

} // namespace qv::inline core
