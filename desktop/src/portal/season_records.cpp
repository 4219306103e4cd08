#include "portal/season_records.hpp"

namespace qv::portal {

namespace {

constexpr auto season_winner_shape = record_shape<SeasonWinner>(
    "struct SeasonWinner", required_member("seasonNumber", &SeasonWinner::season_number, read_i32),
    optional_member("name", &SeasonWinner::name, read_string),
    required_member("winnerUuid", &SeasonWinner::winner_uuid, read_string),
    optional_member("winnerUsername", &SeasonWinner::winner_username, read_string));

constexpr auto latest_winners_response_shape = record_shape<LatestWinnersResponse>(
    "struct LatestWinnersResponse",
    required_member("winners", &LatestWinnersResponse::winners, read_list<read_season_winner>));

constexpr auto season_highlights_shape = record_shape<SeasonHighlights>(
    "struct SeasonHighlights", required_member("patron", &SeasonHighlights::patron, read_i32),
    required_member("vetoWins", &SeasonHighlights::veto_wins, read_i32),
    required_member("onBlock", &SeasonHighlights::on_block, read_i32),
    required_member("savedByVeto", &SeasonHighlights::saved_by_veto, read_i32),
    required_member("votesReceived", &SeasonHighlights::votes_received, read_i32));

constexpr auto season_summary_shape = record_shape<SeasonSummary>(
    "struct SeasonSummary",
    required_member("seasonNumber", &SeasonSummary::season_number, read_i32),
    optional_member("name", &SeasonSummary::name, read_string),
    required_member("status", &SeasonSummary::status, read_string),
    optional_member("finalPosition", &SeasonSummary::final_position, read_i32),
    required_member("eliminated", &SeasonSummary::eliminated, read_bool),
    optional_member("eliminationEpisode", &SeasonSummary::elimination_episode, read_i32),
    optional_member("color", &SeasonSummary::color, read_string),
    optional_member("finishedDate", &SeasonSummary::finished_date, read_string),
    defaulted_member("playerCount", &SeasonSummary::player_count, read_i32),
    defaulted_member("episodeCount", &SeasonSummary::episode_count, read_i32),
    defaulted_member("jury", &SeasonSummary::jury, read_bool),
    defaulted_member("highlights", &SeasonSummary::highlights, read_season_highlights));

constexpr auto player_stats_shape = record_shape<PlayerStats>(
    "struct PlayerStats", required_member("seasonsPlayed", &PlayerStats::seasons_played, read_i32),
    required_member("wins", &PlayerStats::wins, read_i32));

constexpr auto quorvel_profile_shape = record_shape<QuorvelProfile>(
    "struct QuorvelProfile", required_member("uuid", &QuorvelProfile::uuid, read_string),
    optional_member("rank", &QuorvelProfile::rank, read_string),
    defaulted_member("panelAccess", &QuorvelProfile::panel_access, read_bool),
    defaulted_member("inActiveSeason", &QuorvelProfile::in_active_season, read_bool),
    required_member("seasons", &QuorvelProfile::seasons, read_list<read_season_summary>),
    required_member("stats", &QuorvelProfile::stats, read_player_stats));

} // namespace

Read<SeasonWinner> read_season_winner(const json& value) {
    return read_record(value, season_winner_shape);
}

Read<LatestWinnersResponse> read_latest_winners_response(const json& value) {
    return read_record(value, latest_winners_response_shape);
}

Read<SeasonHighlights> read_season_highlights(const json& value) {
    return read_record(value, season_highlights_shape);
}

Read<SeasonSummary> read_season_summary(const json& value) {
    return read_record(value, season_summary_shape);
}

Read<PlayerStats> read_player_stats(const json& value) {
    return read_record(value, player_stats_shape);
}

Read<QuorvelProfile> read_quorvel_profile(const json& value) {
    return read_record(value, quorvel_profile_shape);
}

json to_json(const SeasonWinner& winner) {
    return write_record(winner, season_winner_shape);
}

json to_json(const SeasonHighlights& highlights) {
    return write_record(highlights, season_highlights_shape);
}

json to_json(const SeasonSummary& season) {
    return write_record(season, season_summary_shape);
}

json to_json(const PlayerStats& stats) {
    return write_record(stats, player_stats_shape);
}

json to_json(const QuorvelProfile& profile) {
    return write_record(profile, quorvel_profile_shape);
}

} // namespace qv::portal
