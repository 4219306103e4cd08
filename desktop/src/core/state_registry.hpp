#pragma once

#include "core/fatal.hpp"

#include <memory>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace qv::inline core {

// The shared states held for the whole run, looked up by type. Registration happens once at
// start-up, before any command runs; lookups afterwards need no lock.
class StateRegistry {
  public:
    template <class T> T& manage(std::shared_ptr<T> state) {
        T& ref = *state;
        states_[std::type_index(typeid(T))] = std::move(state);
        return ref;
    }

    template <class T> T& get(std::string_view type_name) const {
        auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end()) {
            fatal_unregistered(type_name);
        }
        return *static_cast<T*>(found->second.get());
    }

  private:
    [[noreturn]] static void fatal_unregistered(std::string_view type_name);

    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

#define QV_STATE(registry, Type) (registry).get<Type>(#Type)

} // namespace qv::inline core
