#include "app/desktop_run.hpp"

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "build_config.hpp"
#include "core/fatal.hpp"
#include "core/process_arguments.hpp"
#include "shell/desktop_shell.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qv::app {

namespace {

constexpr std::string_view automation_option = "--automation";

// Test builds take a private application id (so that parallel runs are separate instances) and
// `--automation`; the option is removed from the arguments handed to the application.
shell::DesktopOptions take_desktop_options(const AppConfig& config,
                                           std::vector<std::string>& arguments) {
    shell::DesktopOptions options{.application_id = std::string(config.identifier)};
    if constexpr (build::test_build) {
        if (const char* id = std::getenv("QUORVEL_TEST_APP_ID"); id != nullptr && *id != '\0') {
            options.application_id = id;
        }
        // Not std::ranges::remove: clang 14, which the lint parses with, cannot instantiate its
        // std::ranges::subrange from this libstdc++.
        const auto removed = std::remove(arguments.begin(), arguments.end(), automation_option);
        options.automation = removed != arguments.end();
        arguments.erase(removed, arguments.end());
    }
    if (!g_application_id_is_valid(options.application_id.c_str())) {
        fatal("identifiant d'application invalide : " + options.application_id);
    }
    return options;
}

} // namespace

std::vector<std::string> command_line_arguments() {
    std::vector<std::string> arguments = process_arguments();
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

void run_desktop(const StartupContext& startup, std::vector<std::string> arguments) {
    const StateRegistry& states = startup.states;
    const std::vector<std::string_view> schemes = startup.config.deep_link_schemes;
    shell::DesktopOptions options = take_desktop_options(startup.config, arguments);

    // Lives until the process ends; never destroyed, as nothing after the loop runs.
    shell::DesktopShell* desktop = nullptr;
    auto serve_call = [&desktop, &states](std::string name, json args,
                                          const shell::PageReply& reply) {
        Call call{std::move(name), std::move(args),
                  Responder{[reply](json value) { reply.resolve(std::move(value)); },
                            [reply](json error) { reply.reject(std::move(error)); }}};
        // A name that is no command leaves the call untouched, its name still readable.
        if (!invoke_handler(std::move(call), *desktop, states)) {
            // NOLINTNEXTLINE(bugprone-use-after-move)
            reply.reject(command_not_found_text(call.name));
        }
    };
    auto setup = [&desktop, &states, &schemes] { setup_app(*desktop, states, schemes); };
    desktop = new shell::DesktopShell(startup.config, std::move(options), serve_call, setup);

    const int status = desktop->run(arguments);
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace qv::app
