/*
 * Ends the run through fatal, naming the shared state type never registered.
 */
#include "core/state_registry.hpp"

#include <string>

namespace qv::inline core {

void StateRegistry::fatal_unregistered(std::string_view type_name) {
    fatal("état partagé non enregistré : " + std::string(type_name));
}

} // namespace qv::inline core
