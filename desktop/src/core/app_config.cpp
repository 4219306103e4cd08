#include "core/app_config.hpp"

#include "build_config.hpp"
#include "core/app_paths.hpp"

namespace qv::inline core {

AppConfig build_app_config() {
    return {
        .product_name = "Quorvel",
        .version = build::app_version,
        .identifier = app_identifier,
        .main_window = {.label = "main",
                        .title = "Quorvel",
                        .width = 1100,
                        .height = 700,
                        .min_width = 900,
                        .min_height = 560,
                        .centered = true},
        .deep_link_schemes = {"quorvel"},
        .updater_pubkey = build::update_public_key,
    };
}

} // namespace qv::inline core
