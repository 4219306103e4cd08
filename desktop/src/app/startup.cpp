#include "app/startup.hpp"

#include "app/auth_config.hpp"
#include "app/env_file.hpp"
#include "core/fatal.hpp"
#include "core/shared_states.hpp"
#include "game/game_state.hpp"
#include "updater/update_state.hpp"

#include <memory>
#include <pthread.h>
#include <string>
#include <system_error>

namespace qv::app {

namespace {

void* build_app_config_thread(void* out) {
    pthread_setname_np(pthread_self(), "app-config");
    *static_cast<AppConfig*>(out) = build_app_config();
    return nullptr;
}

AppConfig build_app_config_on_large_stack() {
    AppConfig config;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, config_thread_stack_size);
        pthread_t thread;
        if (error == 0) {
            error = pthread_create(&thread, &attributes, build_app_config_thread, &config);
        }
        pthread_attr_destroy(&attributes);
        if (error == 0) {
            pthread_join(thread, nullptr);
            return config;
        }
    }
    fatal("unable to create thread with 8MiB stack: " +
          std::error_code(error, std::generic_category()).message());
}

} // namespace

StartupContext prepare_startup() {
    load_env_file();
    StartupContext context;
    context.states.manage(std::make_shared<AuthConfig>(
        build_auth_config(env_var_text, build_auth_config_defaults())));
    context.states.manage(std::make_shared<SessionState>());
    context.states.manage(std::make_shared<LoginCancel>());
    context.states.manage(std::make_shared<game::GameRuntime>());
    context.states.manage(std::make_shared<updater::PendingUpdate>());
    context.states.manage(std::make_shared<updater::FailedUpdate>());
    context.config = build_app_config_on_large_stack();
    return context;
}

} // namespace qv::app
