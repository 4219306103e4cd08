#include "portal/season_records.hpp"

#include "portal/records.hpp"

namespace qv {

tl::expected<SeasonWinner, std::string> read_season_winner(const json& value) {
    SeasonWinner winner;
    RecordReader reader(value, "struct SeasonWinner");
    reader.required("seasonNumber", winner.season_number, read_i32);
    reader.optional("name", winner.name, read_string);
    reader.required("winnerUuid", winner.winner_uuid, read_string);
    reader.optional("winnerUsername", winner.winner_username, read_string);
    return reader.finish(std::move(winner));
}

tl::expected<LatestWinnersResponse, std::string> read_latest_winners_response(const json& value) {
    LatestWinnersResponse response;
    RecordReader reader(value, "struct LatestWinnersResponse");
    reader.required("winners", response.winners, read_list<SeasonWinner, read_season_winner>);
    return reader.finish(std::move(response));
}

tl::expected<SeasonHighlights, std::string> read_season_highlights(const json& value) {
    SeasonHighlights highlights;
    RecordReader reader(value, "struct SeasonHighlights");
    reader.required("patron", highlights.patron, read_i32);
    reader.required("vetoWins", highlights.veto_wins, read_i32);
    reader.required("onBlock", highlights.on_block, read_i32);
    reader.required("savedByVeto", highlights.saved_by_veto, read_i32);
    reader.required("votesReceived", highlights.votes_received, read_i32);
    return reader.finish(highlights);
}

tl::expected<SeasonSummary, std::string> read_season_summary(const json& value) {
    SeasonSummary season;
    RecordReader reader(value, "struct SeasonSummary");
    reader.required("seasonNumber", season.season_number, read_i32);
    reader.optional("name", season.name, read_string);
    reader.required("status", season.status, read_string);
    reader.optional("finalPosition", season.final_position, read_i32);
    reader.required("eliminated", season.eliminated, read_bool);
    reader.optional("eliminationEpisode", season.elimination_episode, read_i32);
    reader.optional("color", season.color, read_string);
    reader.optional("finishedDate", season.finished_date, read_string);
    reader.defaulted("playerCount", season.player_count, read_i32);
    reader.defaulted("episodeCount", season.episode_count, read_i32);
    reader.defaulted("jury", season.jury, read_bool);
    reader.defaulted("highlights", season.highlights, read_season_highlights);
    return reader.finish(std::move(season));
}

tl::expected<PlayerStats, std::string> read_player_stats(const json& value) {
    PlayerStats stats;
    RecordReader reader(value, "struct PlayerStats");
    reader.required("seasonsPlayed", stats.seasons_played, read_i32);
    reader.required("wins", stats.wins, read_i32);
    return reader.finish(stats);
}

tl::expected<QuorvelProfile, std::string> read_quorvel_profile(const json& value) {
    QuorvelProfile profile;
    RecordReader reader(value, "struct QuorvelProfile");
    reader.required("uuid", profile.uuid, read_string);
    reader.optional("rank", profile.rank, read_string);
    reader.defaulted("panelAccess", profile.panel_access, read_bool);
    reader.defaulted("inActiveSeason", profile.in_active_season, read_bool);
    reader.required("seasons", profile.seasons, read_list<SeasonSummary, read_season_summary>);
    reader.required("stats", profile.stats, read_player_stats);
    return reader.finish(std::move(profile));
}

json to_json(const SeasonWinner& winner) {
    return {{"seasonNumber", winner.season_number},
            {"name", nullable_json(winner.name)},
            {"winnerUuid", winner.winner_uuid},
            {"winnerUsername", nullable_json(winner.winner_username)}};
}

json to_json(const SeasonHighlights& highlights) {
    return {{"patron", highlights.patron},
            {"vetoWins", highlights.veto_wins},
            {"onBlock", highlights.on_block},
            {"savedByVeto", highlights.saved_by_veto},
            {"votesReceived", highlights.votes_received}};
}

json to_json(const SeasonSummary& season) {
    return {{"seasonNumber", season.season_number},
            {"name", nullable_json(season.name)},
            {"status", season.status},
            {"finalPosition", nullable_json(season.final_position)},
            {"eliminated", season.eliminated},
            {"eliminationEpisode", nullable_json(season.elimination_episode)},
            {"color", nullable_json(season.color)},
            {"finishedDate", nullable_json(season.finished_date)},
            {"playerCount", season.player_count},
            {"episodeCount", season.episode_count},
            {"jury", season.jury},
            {"highlights", to_json(season.highlights)}};
}

json to_json(const PlayerStats& stats) {
    return {{"seasonsPlayed", stats.seasons_played}, {"wins", stats.wins}};
}

json to_json(const QuorvelProfile& profile) {
    return {{"uuid", profile.uuid},
            {"rank", nullable_json(profile.rank)},
            {"panelAccess", profile.panel_access},
            {"inActiveSeason", profile.in_active_season},
            {"seasons", list_json(profile.seasons)},
            {"stats", to_json(profile.stats)}};
}

} // namespace qv
