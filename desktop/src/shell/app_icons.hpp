#pragma once

#include "core/shell.hpp"

#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <span>
#include <string_view>

namespace qv::shell {

// One size of the application's icon: a square PNG picture compiled into the executable.
struct PackagedIcon {
    int size = 0; // pixels on a side
    std::span<const unsigned char> png;
};

// Generated at build time from desktop/icons: every size, smallest first.
std::span<const PackagedIcon> packaged_icons();

// The icon at every size, decoded, for gtk_window_set_default_icon_list. The caller frees the list
// with g_list_free_full(list, g_object_unref).
GList* app_icon_pixbufs();

// Installs the icon at every size into the user's icon theme, as
// <data home>/icons/hicolor/<size>x<size>/apps/<icon name>.png, for desktop entries that say
// "Icon=<icon name>". A file that already holds the same picture is left as it is; any other is
// replaced whole.
ShellResult<void> install_theme_icons(const std::filesystem::path& data_home,
                                      std::string_view icon_name);

} // namespace qv::shell
