#include "app/run.hpp"

#include "app/startup.hpp"

#include <cstdlib>

namespace qv {

void run() {
    [[maybe_unused]] const StartupContext startup = prepare_startup();
    std::exit(0);
}

} // namespace qv
