#include "shell/app_icons.hpp"

#include "core/files.hpp"

#include <gio/gio.h>
#include <string>
#include <system_error>

namespace qv::shell {

namespace {

std::string_view bytes_of(const PackagedIcon& icon) {
    return {reinterpret_cast<const char*>(icon.png.data()), icon.png.size()};
}

bool already_holds(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code error;
    if (std::filesystem::file_size(file, error) != bytes.size() || error) {
        return false;
    }
    const auto content = read_regular_file(file, bytes.size(), LinkRule::refuse);
    return content && *content == bytes;
}

} // namespace

GList* app_icon_pixbufs() {
    GList* pixbufs = nullptr;
    for (const PackagedIcon& icon : packaged_icons()) {
        GInputStream* stream = g_memory_input_stream_new_from_data(
            icon.png.data(), static_cast<gssize>(icon.png.size_bytes()), nullptr);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
        g_object_unref(stream);
        if (pixbuf != nullptr) {
            pixbufs = g_list_append(pixbufs, pixbuf);
        }
    }
    return pixbufs;
}

ShellResult<void> install_theme_icons(const std::filesystem::path& data_home,
                                      std::string_view icon_name) {
    for (const PackagedIcon& icon : packaged_icons()) {
        const std::string side = std::to_string(icon.size);
        const std::filesystem::path folder =
            data_home / "icons" / "hicolor" / (side + "x" + side) / "apps";
        const std::filesystem::path file = folder / (std::string(icon_name) + ".png");
        if (already_holds(file, bytes_of(icon))) {
            continue;
        }
        if (const std::error_code created = create_dirs(folder)) {
            return tl::unexpected(ShellError{folder.string() + " : " + created.message()});
        }
        if (const std::error_code written = write_file_atomic(file, bytes_of(icon))) {
            return tl::unexpected(ShellError{file.string() + " : " + written.message()});
        }
    }
    return {};
}

} // namespace qv::shell
