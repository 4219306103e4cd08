#include "core/shell.hpp"

namespace qv::inline core {

std::shared_ptr<Window> main_window(Shell& app) {
    return app.window("main");
}

} // namespace qv::inline core
