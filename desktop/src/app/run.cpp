#include "app/run.hpp"

#include "app/startup.hpp"
#include "shell/desktop_run.hpp"

namespace qv {

void run() {
    run_desktop(prepare_startup(), command_line_arguments());
}

} // namespace qv
