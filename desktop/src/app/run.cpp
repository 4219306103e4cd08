#include "app/run.hpp"

#include "app/desktop_run.hpp"
#include "app/startup.hpp"

namespace qv::app {

void run() {
    run_desktop(prepare_startup(), command_line_arguments());
}

} // namespace qv::app
