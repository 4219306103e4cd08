#pragma once

#include "core/app_config.hpp"
#include "core/state_registry.hpp"

#include <cstddef>

namespace qv::app {

inline constexpr std::size_t config_thread_stack_size = 8 * 1024 * 1024;

// What start-up hands to the shell: the shared states, registered, and the compiled-in
// configuration.
struct StartupContext {
    StateRegistry states;
    AppConfig config;
};

// Loads the .env file, builds AuthConfig (stopping the process when it is unusable), registers
// the six shared states in order and builds the compiled-in configuration on a thread of its own
// with an 8 MiB stack.
StartupContext prepare_startup();

} // namespace qv::app
