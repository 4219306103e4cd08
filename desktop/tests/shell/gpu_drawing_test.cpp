/*
 * Checks gpu_render_node_available against DRM folders built case by case in a temporary folder.
 * Each case says whether the folder exists, lists entries made as files (which open) and lists
 * entries made as folders. The expected result is true in just the cases where a renderD entry is
 * a file, even when another renderD entry is a folder.
 */
#include "shell/gpu_drawing.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::shell {
namespace {

using testing_support::TempFolder;
using testing_support::write_text;

// files are created empty; folders take names like renderD128 but cannot be opened as device
// files.
struct DriFolderCase {
    std::string name;
    bool folder_exists;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool gpu;
};

TEST(GpuDrawingTest, OnlyARenderNodeThatOpensCountsAsAGpu) {
    const std::vector<DriFolderCase> cases = {
        {"no DRM folder", false, {}, {}, false},
        {"no device", true, {}, {}, false},
        {"a display card without render node", true, {"card0"}, {}, false},
        {"a render node", true, {"card0", "renderD128"}, {}, true},
        {"a render node that cannot be opened", true, {"card0"}, {"renderD128"}, false},
        {"a second render node that opens", true, {"renderD129"}, {"renderD128"}, true},
    };
    // Each case gets a fresh TempFolder, so no entry carries over from one case to the next.
    for (const DriFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder root;
        const std::filesystem::path dri = root.path() / "dri";
        if (c.folder_exists) {
            std::filesystem::create_directory(dri);
        }
        for (const std::string& file : c.files) {
            write_text(dri / file, "");
        }
        for (const std::string& folder : c.folders) {
            // A folder named renderD128 stands where a render node would be, but opening it as a
            // file fails.
            std::filesystem::create_directory(dri / folder);
        }
        EXPECT_EQ(gpu_render_node_available(dri), c.gpu);
    }
}

} // namespace
} // namespace qv::shell
