#include "shell/link_scheme.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "shell/app_icons.hpp"

#include <cstdio>
#include <gio/gdesktopappinfo.h>
#include <glib.h>

namespace qv::shell {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One argument of an Exec line: always quoted; inside the quotes ", `, $ and \ take a backslash,
// then every backslash is doubled again (the string escaping of desktop entries, which applies
// first when the entry is read) and % is doubled.
ShellResult<std::string> exec_argument(std::string_view argument) {
    if (!is_valid_utf8(argument)) {
        return tl::unexpected(ShellError{"chemin de l'exécutable non UTF-8"});
    }
    std::string quoted = "\"";
    for (const char c : argument) {
        switch (c) {
        case '\n':
        case '\r':
        case '\t':
            return tl::unexpected(
                ShellError{"chemin de l'exécutable avec un caractère de contrôle"});
        case '"':
        case '`':
        case '$':
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            quoted += "\\\\\\\\";
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Whether a system-wide install (the Debian package) has a desktop entry of this id that starts
// `executable` itself.
bool has_installed_entry(std::string_view application_id, const std::filesystem::path& executable) {
    const std::string name = std::string(application_id) + ".desktop";
    for (const gchar* const* folder = g_get_system_data_dirs(); *folder != nullptr; ++folder) {
        const std::filesystem::path file = std::filesystem::path(*folder) / "applications" / name;
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
        if (info == nullptr) {
            continue;
        }
        // The program is the Exec line's first argument, unquoted.
        gchar* exec = g_desktop_app_info_get_string(info, G_KEY_FILE_DESKTOP_KEY_EXEC);
        g_object_unref(info);
        gchar** arguments = nullptr;
        const bool parsed =
            exec != nullptr && g_shell_parse_argv(exec, nullptr, &arguments, nullptr) != FALSE;
        std::error_code error;
        const bool same = parsed && std::filesystem::equivalent(arguments[0], executable, error);
        g_strfreev(arguments);
        g_free(exec);
        if (same) {
            return true;
        }
    }
    return false;
}

ShellResult<void> set_default_handler(const std::filesystem::path& entry, std::string_view scheme) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (info == nullptr) {
        return tl::unexpected(ShellError{entry.string() + " : entrée de bureau illisible"});
    }
    const std::string content_type = "x-scheme-handler/" + std::string(scheme);
    GError* failure = nullptr;
    const bool set =
        g_app_info_set_as_default_for_type(G_APP_INFO(info), content_type.c_str(), &failure);
    g_object_unref(info);
    if (!set) {
        ShellError result{failure != nullptr ? failure->message : "échec"};
        g_clear_error(&failure);
        return tl::unexpected(std::move(result));
    }
    return {};
}

} // namespace

bool is_valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !is_ascii_letter(scheme.front())) {
        return false;
    }
    for (const char c : scheme) {
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

ShellResult<std::string> scheme_handler_entry(std::string_view product_name,
                                              std::string_view icon_name,
                                              const std::filesystem::path& executable,
                                              std::string_view scheme) {
    auto exec = exec_argument(executable.native());
    if (!exec) {
        return tl::unexpected(exec.error());
    }
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    entry.append(product_name);
    entry += "\nIcon=";
    entry.append(icon_name);
    entry += "\nExec=" + *exec + " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/";
    entry.append(scheme);
    entry += ";\n";
    return entry;
}

ShellResult<void> register_scheme_handler(std::string_view scheme, std::string_view application_id,
                                          std::string_view product_name) {
    if (!is_valid_scheme(scheme)) {
        return tl::unexpected(ShellError{"schéma invalide : " + std::string(scheme)});
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return tl::unexpected(ShellError{"exécutable introuvable : " + error.message()});
    }
    const std::filesystem::path data_home = g_get_user_data_dir();
    const std::filesystem::path folder = data_home / "applications";
    const std::filesystem::path file = folder / (std::string(application_id) + ".desktop");
    // The installed entry declares the handler, and the system's desktop database, which the
    // package's installation updates, makes it the scheme's application: the program writes
    // nothing of its own in the user's folders, so that removing the package leaves nothing
    // behind. A per-user entry of the same id, left by an earlier copy of the program, would hide
    // the installed one from the menus: it goes.
    if (has_installed_entry(application_id, executable)) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return {};
    }
    auto entry = scheme_handler_entry(product_name, application_id, executable, scheme);
    if (!entry) {
        return tl::unexpected(entry.error());
    }
    // Without its icon the entry still opens links: the desktop shows a generic picture.
    if (auto icons = install_theme_icons(data_home, application_id); !icons) {
        std::fprintf(stderr, "[shell] icône de l'application non installée : %s\n",
                     icons.error().text.c_str());
    }
    if (const std::error_code created = create_dirs(folder)) {
        return tl::unexpected(ShellError{folder.string() + " : " + created.message()});
    }
    if (const std::error_code written = write_file_atomic(file, *entry)) {
        return tl::unexpected(ShellError{file.string() + " : " + written.message()});
    }
    return set_default_handler(file, scheme);
}

} // namespace qv::shell
