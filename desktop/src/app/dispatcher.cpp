#include "app/dispatcher.hpp"

#include "admin/article_commands.hpp"
#include "admin/article_image.hpp"
#include "admin/player_search.hpp"
#include "admin/season_commands.hpp"
#include "auth/login.hpp"
#include "auth/session_commands.hpp"
#include "core/launcher_log.hpp"
#include "core/openers.hpp"
#include "core/settings.hpp"
#include "core/tasks.hpp"
#include "game/game_commands.hpp"
#include "portal/articles.hpp"
#include "portal/community_pictures.hpp"
#include "portal/feed.hpp"
#include "portal/season_results.hpp"

#include <array>

namespace qv {

namespace {

enum class Form { sync, async };

// A row reads the command's arguments, then its shared states, and answers.
struct CommandRow {
    std::string_view name;
    Form form;
    void (*serve)(CommandContext& call);
};

constexpr std::array command_table{
    CommandRow{"clear_game_logs", Form::sync,
               [](CommandContext& c) { c.answer(clear_game_logs()); }},
    CommandRow{"get_game_logs", Form::async,
               [](CommandContext& c) { c.answer(get_game_logs(c.app)); }},
    CommandRow{"get_settings", Form::sync,
               [](CommandContext& c) { c.answer(get_settings(c.app)); }},
    CommandRow{"import_prompt_needed", Form::sync,
               [](CommandContext& c) { c.answer(import_prompt_needed(c.app)); }},
    CommandRow{"mark_import_offered", Form::sync,
               [](CommandContext& c) { c.answer(mark_import_offered(c.app)); }},
    CommandRow{"open_external", Form::sync,
               [](CommandContext& c) {
                   const auto url = c.required("url", read_string);
                   if (!c.refused()) {
                       c.answer(open_external(c.app, url));
                   }
               }},
    CommandRow{"open_game_folder", Form::sync,
               [](CommandContext& c) {
                   const auto logs = c.required("logs", read_bool);
                   if (!c.refused()) {
                       c.answer(open_game_folder(c.app, logs));
                   }
               }},
    CommandRow{"save_settings", Form::sync,
               [](CommandContext& c) {
                   auto settings = c.required("settings", settings_from_json);
                   if (!c.refused()) {
                       c.answer(save_settings(c.app, std::move(settings)));
                   }
               }},
    CommandRow{"set_staff_rank", Form::sync,
               [](CommandContext& c) {
                   const auto staff = c.required("staff", read_bool);
                   if (!c.refused()) {
                       c.answer(set_staff_rank(c.app, staff));
                   }
               }},
    CommandRow{"cancel_login", Form::sync,
               [](CommandContext& c) { c.answer(cancel_login(QV_STATE(c.states, LoginCancel))); }},
    CommandRow{"list_accounts", Form::sync,
               [](CommandContext& c) { c.answer(list_accounts(c.app)); }},
    CommandRow{"login", Form::async,
               [](CommandContext& c) {
                   c.answer(login(c.app, QV_STATE(c.states, AuthConfig),
                                  QV_STATE(c.states, SessionState),
                                  QV_STATE(c.states, LoginCancel)));
               }},
    CommandRow{
        "logout", Form::sync,
        [](CommandContext& c) { c.answer(logout(c.app, QV_STATE(c.states, SessionState))); }},
    CommandRow{"remove_account", Form::sync,
               [](CommandContext& c) {
                   const auto uuid = c.required("uuid", read_string);
                   if (!c.refused()) {
                       c.answer(remove_account(c.app, uuid, QV_STATE(c.states, SessionState)));
                   }
               }},
    CommandRow{"restore_session", Form::async,
               [](CommandContext& c) {
                   c.answer(restore_session(c.app, QV_STATE(c.states, AuthConfig),
                                            QV_STATE(c.states, SessionState)));
               }},
    CommandRow{"switch_account", Form::async,
               [](CommandContext& c) {
                   const auto uuid = c.required("uuid", read_string);
                   if (!c.refused()) {
                       c.answer(switch_account(c.app, uuid, QV_STATE(c.states, AuthConfig),
                                               QV_STATE(c.states, SessionState)));
                   }
               }},
    CommandRow{"get_article", Form::async,
               [](CommandContext& c) {
                   const auto slug = c.required("slug", read_string);
                   const auto count_view = c.optional("countView", read_bool);
                   if (!c.refused()) {
                       c.answer(get_article(QV_STATE(c.states, AuthConfig),
                                            QV_STATE(c.states, SessionState), slug, count_view));
                   }
               }},
    CommandRow{"get_articles", Form::async,
               [](CommandContext& c) {
                   c.answer(get_articles(QV_STATE(c.states, AuthConfig),
                                         QV_STATE(c.states, SessionState)));
               }},
    CommandRow{"get_feed", Form::async,
               [](CommandContext& c) { c.answer(get_feed(QV_STATE(c.states, AuthConfig))); }},
    CommandRow{"get_latest_winners", Form::async,
               [](CommandContext& c) {
                   c.answer(get_latest_winners(QV_STATE(c.states, AuthConfig),
                                               QV_STATE(c.states, SessionState)));
               }},
    CommandRow{
        "get_login_images", Form::async,
        [](CommandContext& c) { c.answer(get_login_images(QV_STATE(c.states, AuthConfig))); }},
    CommandRow{"get_quorvel_profile", Form::async,
               [](CommandContext& c) {
                   const auto uuid = c.required("uuid", read_string);
                   if (!c.refused()) {
                       c.answer(get_quorvel_profile(QV_STATE(c.states, AuthConfig),
                                                    QV_STATE(c.states, SessionState), uuid));
                   }
               }},
    CommandRow{
        "get_welcome_image", Form::async,
        [](CommandContext& c) { c.answer(get_welcome_image(QV_STATE(c.states, AuthConfig))); }},
    CommandRow{"get_game_status", Form::async,
               [](CommandContext& c) {
                   c.answer(get_game_status(c.app, QV_STATE(c.states, AuthConfig),
                                            QV_STATE(c.states, SessionState),
                                            QV_STATE(c.states, GameRuntime)));
               }},
    CommandRow{"install_game", Form::async,
               [](CommandContext& c) {
                   const auto profile = c.required("profile", read_player_identity);
                   if (!c.refused()) {
                       c.answer(install_game(c.app, QV_STATE(c.states, AuthConfig),
                                             QV_STATE(c.states, SessionState),
                                             QV_STATE(c.states, GameRuntime), profile));
                   }
               }},
    CommandRow{"create_article", Form::async,
               [](CommandContext& c) {
                   const auto article = c.required("article", read_json_value);
                   if (!c.refused()) {
                       c.answer(create_article(QV_STATE(c.states, AuthConfig),
                                               QV_STATE(c.states, SessionState), article));
                   }
               }},
    CommandRow{"delete_article", Form::async,
               [](CommandContext& c) {
                   const auto slug = c.required("slug", read_string);
                   if (!c.refused()) {
                       c.answer(delete_article(QV_STATE(c.states, AuthConfig),
                                               QV_STATE(c.states, SessionState), slug));
                   }
               }},
    CommandRow{"get_article_drafts", Form::async,
               [](CommandContext& c) {
                   c.answer(get_article_drafts(QV_STATE(c.states, AuthConfig),
                                               QV_STATE(c.states, SessionState)));
               }},
    CommandRow{"pick_article_image", Form::async,
               [](CommandContext& c) {
                   c.answer(pick_article_image(c.app, QV_STATE(c.states, AuthConfig),
                                               QV_STATE(c.states, SessionState)));
               }},
    CommandRow{"save_article", Form::async,
               [](CommandContext& c) {
                   const auto slug = c.required("slug", read_string);
                   const auto article = c.required("article", read_json_value);
                   if (!c.refused()) {
                       c.answer(save_article(QV_STATE(c.states, AuthConfig),
                                             QV_STATE(c.states, SessionState), slug, article));
                   }
               }},
    CommandRow{"search_players", Form::async,
               [](CommandContext& c) {
                   const auto query = c.required("query", read_string);
                   if (!c.refused()) {
                       c.answer(search_players(QV_STATE(c.states, AuthConfig),
                                               QV_STATE(c.states, SessionState), query));
                   }
               }},
    CommandRow{"set_article_published", Form::async,
               [](CommandContext& c) {
                   const auto slug = c.required("slug", read_string);
                   const auto published = c.required("published", read_bool);
                   if (!c.refused()) {
                       c.answer(set_article_published(QV_STATE(c.states, AuthConfig),
                                                      QV_STATE(c.states, SessionState), slug,
                                                      published));
                   }
               }},
    CommandRow{"set_season_published", Form::async,
               [](CommandContext& c) {
                   const auto season = c.required("season", read_u32);
                   const auto published = c.required("published", read_bool);
                   if (!c.refused()) {
                       c.answer(set_season_published(QV_STATE(c.states, AuthConfig),
                                                     QV_STATE(c.states, SessionState), season,
                                                     published));
                   }
               }},
    CommandRow{"set_season_settings", Form::async,
               [](CommandContext& c) {
                   const auto season = c.required("season", read_u32);
                   const auto settings = c.required("settings", read_json_value);
                   if (!c.refused()) {
                       c.answer(set_season_settings(QV_STATE(c.states, AuthConfig),
                                                    QV_STATE(c.states, SessionState), season,
                                                    settings));
                   }
               }},
};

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

std::string command_not_found_text(std::string_view name) {
    std::string text = "Command ";
    text.append(name).append(" not found");
    return text;
}

} // namespace qv
