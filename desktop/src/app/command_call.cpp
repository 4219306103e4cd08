#include "app/command_call.hpp"

namespace qv::app {

namespace {

std::string refusal_prefix(std::string_view key, std::string_view name) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(name).append("`: ");
    return text;
}

} // namespace

CommandContext::CommandContext(Call call, Shell& app, const StateRegistry& states)
    : app(app), states(states), call_(std::move(call)) {}

void CommandContext::answer(json result) {
    call_.responder.resolve(std::move(result));
}

void CommandContext::answer(Result<json> result) {
    if (result) {
        call_.responder.resolve(std::move(*result));
    } else {
        call_.responder.reject(to_json(result.error()));
    }
}

void CommandContext::refuse_missing(std::string_view key) {
    refused_ = true;
    std::string text = refusal_prefix(key, call_.name);
    text.append("command ").append(call_.name).append(" missing required key ").append(key);
    call_.responder.reject(json(std::move(text)));
}

void CommandContext::refuse_invalid(std::string_view key, std::string_view reason) {
    refused_ = true;
    call_.responder.reject(json(refusal_prefix(key, call_.name).append(reason)));
}

} // namespace qv::app
