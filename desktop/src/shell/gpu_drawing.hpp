#pragma once

#include <filesystem>

namespace qv::shell {

// Whether a GPU can draw the web view's layers: the folder of DRM devices holds a render node
// ("renderD…") that this process can open for reading and writing. Without one, Mesa runs OpenGL
// on the CPU (llvmpipe), and WebKit's layer compositing through it is slower and heavier than
// WebKit drawing the page on the CPU itself.
bool gpu_render_node_available(const std::filesystem::path& dri_folder);

} // namespace qv::shell
