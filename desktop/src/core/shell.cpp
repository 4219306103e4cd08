#include "core/shell.hpp"

namespace qv {

std::shared_ptr<Window> main_window(Shell& app) {
    return app.window("main");
}

} // namespace qv
