#include "shell/program_restart.hpp"

#include "core/process_arguments.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qv::shell {

namespace {

// Without this the new process could find the name still held by this one and hand its start
// over to it, the way a second launch does.
void release_bus_name(GApplication* application) {
    if (!g_application_get_is_registered(application)) {
        return;
    }
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* id = g_application_get_application_id(application);
    if (bus == nullptr || id == nullptr) {
        return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

} // namespace

std::string exec_in_place(GApplication* application, const std::filesystem::path& program) {
    release_bus_name(application);
    std::vector<std::string> arguments = process_arguments();
    if (arguments.empty()) {
        arguments.push_back(program.string());
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    return std::generic_category().message(errno);
}

} // namespace qv::shell
