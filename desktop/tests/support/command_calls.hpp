#pragma once

#include "app/dispatcher.hpp"
#include "core/json.hpp"
#include "core/state_registry.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qv::testing_support {

// How a call was answered: resolved with a value, or rejected with an error value.
struct CommandAnswer {
    bool resolved = false;
    json value;
};

// The value a command is rejected with.
inline json error_value(std::string kind, std::string message) {
    return json{{"kind", std::move(kind)}, {"message", std::move(message)}};
}

// Calls a command through the dispatcher, as the page does, and waits for its answer (an
// asynchronous command answers from a task). A call that is not taken, or not answered within
// `limit`, fails the test.
inline CommandAnswer call_command(std::string name, json args, Shell& app,
                                  const StateRegistry& states,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    app::Responder responder{
        [answer](json value) {
            answer->set_value({true, std::move(value)});
        },
        [answer](json value) {
            answer->set_value({false, std::move(value)});
        },
    };
    std::future<CommandAnswer> answered = answer->get_future();
    const std::string called = name;
    if (!app::invoke_handler(app::Call{std::move(name), std::move(args), std::move(responder)}, app,
                             states)) {
        ADD_FAILURE() << called << " is not a command";
        return {};
    }
    if (answered.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << called << " was not answered";
        return {};
    }
    return answered.get();
}

} // namespace qv::testing_support
