#include "app/dispatcher.hpp"

#include "admin/article_commands.hpp"
#include "admin/article_image.hpp"
#include "admin/config_files.hpp"
#include "admin/host_settings_commands.hpp"
#include "admin/mod_upload.hpp"
#include "admin/modpack_commands.hpp"
#include "admin/modpack_signing.hpp"
#include "admin/player_search.hpp"
#include "admin/season_commands.hpp"
#include "app/command_row.hpp"
#include "app/external_links.hpp"
#include "auth/login.hpp"
#include "auth/session_commands.hpp"
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "core/tasks.hpp"
#include "game/game_folder.hpp"
#include "game/game_state.hpp"
#include "import/import_sources.hpp"
#include "import/settings_import.hpp"
#include "install/game_commands.hpp"
#include "launch/launch_game.hpp"
#include "mods/personal_mods_commands.hpp"
#include "portal/articles.hpp"
#include "portal/community_pictures.hpp"
#include "portal/feed.hpp"
#include "portal/season_results.hpp"
#include "updater/installer_download.hpp"
#include "updater/update_check.hpp"
#include "updater/update_failure.hpp"
#include "updater/update_install.hpp"
#include "updater/update_state.hpp"

#include <array>

namespace qv::app {

namespace {

// The page's native commands. A handler takes the shell first when it needs it, then the states,
// then the arguments in the order they are listed.
// clang-format off
constexpr std::array command_table{
    command<"clear_game_logs", Form::sync, clear_game_logs>,
    command<"get_game_logs", Form::async, get_game_logs>,
    command<"get_settings", Form::sync, get_settings>,
    command<"import_prompt_needed", Form::sync, import_prompt_needed>,
    command<"mark_import_offered", Form::sync, mark_import_offered>,
    command<"open_external", Form::sync, open_external, Arg<"url", read_string>>,
    command<"open_game_folder", Form::sync, game::open_game_folder, Arg<"logs", read_bool>>,
    command<"save_settings", Form::sync, save_settings, Arg<"settings", settings_from_json>>,
    command<"set_staff_rank", Form::sync, set_staff_rank, Arg<"staff", read_bool>>,
    command<"cancel_login", Form::sync, auth::cancel_login, States<LoginCancel>>,
    command<"list_accounts", Form::sync, auth::list_accounts>,
    command<"login", Form::async, auth::login, States<AuthConfig, SessionState, LoginCancel>>,
    command<"logout", Form::sync, auth::logout, States<SessionState>>,
    command<"remove_account", Form::sync, auth::remove_account, States<SessionState>, Arg<"uuid", read_string>>,
    command<"restore_session", Form::async, auth::restore_session, States<AuthConfig, SessionState>>,
    command<"switch_account", Form::async, auth::switch_account, States<AuthConfig, SessionState>, Arg<"uuid", read_string>>,
    command<"get_article", Form::async, portal::get_article, States<AuthConfig, SessionState>, Arg<"slug", read_string>, OptionalArg<"countView", read_bool>>,
    command<"get_articles", Form::async, portal::get_articles, States<AuthConfig, SessionState>>,
    command<"get_feed", Form::async, portal::get_feed, States<AuthConfig>>,
    command<"get_latest_winners", Form::async, portal::get_latest_winners, States<AuthConfig, SessionState>>,
    command<"get_login_images", Form::async, portal::get_login_images, States<AuthConfig>>,
    command<"get_quorvel_profile", Form::async, portal::get_quorvel_profile, States<AuthConfig, SessionState>, Arg<"uuid", read_string>>,
    command<"get_welcome_image", Form::async, portal::get_welcome_image, States<AuthConfig>>,
    command<"get_game_status", Form::async, game::get_game_status, States<AuthConfig, SessionState, game::GameRuntime>>,
    command<"install_game", Form::async, game::install_game, States<AuthConfig, SessionState, game::GameRuntime>, Arg<"profile", read_player_identity>>,
    command<"launch_game", Form::async, game::launch_game, States<AuthConfig, SessionState, game::GameRuntime>, Arg<"profile", read_player_identity>>,
    command<"add_personal_mods", Form::async, game::add_personal_mods, States<AuthConfig, SessionState>, Arg<"paths", read_list<read_string>>>,
    command<"check_personal_mod_updates", Form::async, game::check_personal_mod_updates, States<AuthConfig, SessionState>>,
    command<"detect_import_sources", Form::async, game::detect_import_sources, States<AuthConfig, SessionState>>,
    command<"import_from_source", Form::async, game::import_from_source, States<AuthConfig, SessionState, game::GameRuntime>, Arg<"id", read_string>>,
    command<"import_options_file", Form::async, game::import_options_file, States<game::GameRuntime>>,
    command<"disable_personal_mods_after_crash", Form::sync, game::disable_personal_mods_after_crash, Arg<"files", read_list<read_string>>>,
    command<"list_personal_mods", Form::async, game::list_personal_mods, States<AuthConfig, SessionState>>,
    command<"open_personal_mods_folder", Form::sync, game::open_personal_mods_folder>,
    command<"pick_personal_mods", Form::async, game::pick_personal_mods, States<AuthConfig, SessionState>>,
    command<"remove_personal_mod", Form::async, game::remove_personal_mod, States<AuthConfig, SessionState>, Arg<"file", read_string>>,
    command<"set_personal_mod_enabled", Form::async, game::set_personal_mod_enabled, States<AuthConfig, SessionState>, Arg<"file", read_string>, Arg<"enabled", read_bool>>,
    command<"update_personal_mods", Form::async, game::update_personal_mods, States<AuthConfig, SessionState>, Arg<"files", read_list<read_string>>>,
    command<"admin_add_mods", Form::async, admin::admin_add_mods, States<AuthConfig, SessionState>, Arg<"paths", read_list<read_string>>, OptionalArg<"audience", read_string>>,
    command<"admin_apply_updates", Form::async, admin::admin_apply_updates, States<AuthConfig, SessionState>, OptionalArg<"ids", read_list<read_string>>>,
    command<"admin_check_updates", Form::async, admin::admin_check_updates, States<AuthConfig, SessionState>>,
    command<"admin_delete_login_image", Form::async, admin::admin_delete_login_image, States<AuthConfig, SessionState>, Arg<"id", read_string>>,
    command<"admin_delete_welcome_image", Form::async, admin::admin_delete_welcome_image, States<AuthConfig, SessionState>>,
    command<"admin_devices_signing_key", Form::async, admin::admin_devices_signing_key, States<AuthConfig, SessionState>>,
    command<"admin_get_history", Form::async, admin::admin_get_history, States<AuthConfig, SessionState>>,
    command<"admin_get_launcher_history", Form::async, admin::admin_get_launcher_history, States<AuthConfig, SessionState>>,
    command<"admin_get_minecraft_versions", Form::async, admin::admin_get_minecraft_versions, States<AuthConfig, SessionState>, Arg<"snapshots", read_bool>>,
    command<"admin_get_modpack", Form::async, admin::admin_get_modpack, States<AuthConfig, SessionState>>,
    command<"admin_get_resourcepack", Form::async, admin::admin_get_resourcepack, States<AuthConfig, SessionState>>,
    command<"admin_get_servers", Form::async, admin::admin_get_servers, States<AuthConfig, SessionState>>,
    command<"admin_import_own_config", Form::async, admin::admin_import_own_config, States<AuthConfig, SessionState>>,
    command<"admin_pick_mods", Form::async, admin::admin_pick_mods, States<AuthConfig, SessionState>, OptionalArg<"audience", read_string>>,
    command<"admin_publish", Form::async, admin::admin_publish, States<AuthConfig, SessionState>, Arg<"beta", read_bool>, Arg<"bump", read_string>>,
    command<"admin_remove_config", Form::async, admin::admin_remove_config, States<AuthConfig, SessionState>, Arg<"path", read_string>>,
    command<"admin_remove_mod", Form::async, admin::admin_remove_mod, States<AuthConfig, SessionState>, Arg<"id", read_string>>,
    command<"admin_save_config", Form::async, admin::admin_save_config, States<AuthConfig, SessionState>, Arg<"path", read_string>, Arg<"content", read_string>>,
    command<"admin_set_mod_audience", Form::async, admin::admin_set_mod_audience, States<AuthConfig, SessionState>, Arg<"id", read_string>, Arg<"audience", read_string>>,
    command<"admin_set_mod_update_channel", Form::async, admin::admin_set_mod_update_channel, States<AuthConfig, SessionState>, Arg<"id", read_string>, Arg<"channel", read_string>>,
    command<"admin_signing_generate", Form::async, admin::admin_signing_generate>,
    command<"admin_signing_status", Form::async, admin::admin_signing_status>,
    command<"admin_update_resourcepack", Form::async, admin::admin_update_resourcepack, States<AuthConfig, SessionState>, Arg<"mode", read_string>, OptionalArg<"url", read_string>>,
    command<"admin_update_servers", Form::async, admin::admin_update_servers, States<AuthConfig, SessionState>, Arg<"servers", read_json_value>>,
    command<"admin_update_settings", Form::async, admin::admin_update_settings, States<AuthConfig, SessionState>, OptionalArg<"minecraftVersion", read_string>>,
    command<"admin_upload_login_image", Form::async, admin::admin_upload_login_image, States<AuthConfig, SessionState>, Arg<"bytes", read_list<read_u8>>>,
    command<"admin_upload_welcome_image", Form::async, admin::admin_upload_welcome_image, States<AuthConfig, SessionState>, Arg<"bytes", read_list<read_u8>>>,
    command<"create_article", Form::async, admin::create_article, States<AuthConfig, SessionState>, Arg<"article", read_json_value>>,
    command<"delete_article", Form::async, admin::delete_article, States<AuthConfig, SessionState>, Arg<"slug", read_string>>,
    command<"get_article_drafts", Form::async, admin::get_article_drafts, States<AuthConfig, SessionState>>,
    command<"pick_article_image", Form::async, admin::pick_article_image, States<AuthConfig, SessionState>>,
    command<"save_article", Form::async, admin::save_article, States<AuthConfig, SessionState>, Arg<"slug", read_string>, Arg<"article", read_json_value>>,
    command<"search_players", Form::async, admin::search_players, States<AuthConfig, SessionState>, Arg<"query", read_string>>,
    command<"set_article_published", Form::async, admin::set_article_published, States<AuthConfig, SessionState>, Arg<"slug", read_string>, Arg<"published", read_bool>>,
    command<"set_season_published", Form::async, admin::set_season_published, States<AuthConfig, SessionState>, Arg<"season", read_u32>, Arg<"published", read_bool>>,
    command<"set_season_settings", Form::async, admin::set_season_settings, States<AuthConfig, SessionState>, Arg<"season", read_u32>, Arg<"settings", read_json_value>>,
    command<"check_launcher_update", Form::async, updater::check_launcher_update, States<AuthConfig, updater::PendingUpdate>>,
    command<"dismiss_update_failure", Form::sync, updater::dismiss_update_failure, States<updater::FailedUpdate>>,
    command<"install_launcher_update", Form::async, updater::install_launcher_update, States<updater::PendingUpdate, game::GameRuntime>>,
    command<"last_update_failure", Form::sync, updater::last_update_failure, States<updater::FailedUpdate>>,
    command<"open_launcher_installer", Form::async, updater::open_launcher_installer, States<AuthConfig>>,
};
// clang-format on
static_assert(names_are_unique(command_table));

// Byte-for-byte comparison: no trimming, no case folding, no prefix match.
const CommandRow* find_command(std::string_view name) {
    for (const CommandRow& row : command_table) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

void serve_call(const CommandRow& row, Call call, Shell& app, const StateRegistry& states) {
    CommandContext context(std::move(call), app, states);
    row.serve(context);
}

} // namespace

bool invoke_handler(Call&& call, Shell& app, const StateRegistry& states) {
    const CommandRow* row = find_command(call.name);
    if (row == nullptr) {
        return false;
    }
    if (row->form == Form::sync) {
        serve_call(*row, std::move(call), app, states);
    } else {
        spawn([row, call = std::move(call), &app, &states]() mutable {
            serve_call(*row, std::move(call), app, states);
        });
    }
    return true;
}

std::span<const CommandRow> command_rows() {
    return command_table;
}

std::string command_not_found_text(std::string_view name) {
    std::string text = "Command ";
    text.append(name).append(" not found");
    return text;
}

} // namespace qv::app
