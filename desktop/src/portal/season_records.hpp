#pragma once

#include "core/record_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::portal {

struct SeasonWinner {
    std::int32_t season_number = 0;
    std::optional<std::string> name;
    std::string winner_uuid;
    std::optional<std::string> winner_username;
};

// The reply of GET /seasons/latest-winners.
struct LatestWinnersResponse {
    std::vector<SeasonWinner> winners;
};

// A player's notable moments in one season.
struct SeasonHighlights {
    std::int32_t patron = 0;
    std::int32_t veto_wins = 0;
    std::int32_t on_block = 0;
    std::int32_t saved_by_veto = 0;
    std::int32_t votes_received = 0;
};

// One season as the player lived it.
struct SeasonSummary {
    std::int32_t season_number = 0;
    std::optional<std::string> name;
    std::string status; // "FINISHED" once the season has ended
    std::optional<std::int32_t> final_position;
    bool eliminated = false;
    std::optional<std::int32_t> elimination_episode;
    std::optional<std::string> color;
    std::optional<std::string> finished_date;
    std::int32_t player_count = 0;
    std::int32_t episode_count = 0;
    bool jury = false;
    SeasonHighlights highlights;
};

struct PlayerStats {
    std::int32_t seasons_played = 0;
    std::int32_t wins = 0;
};

// A player's record across the seasons.
struct QuorvelProfile {
    std::string uuid;
    std::optional<std::string> rank; // staff rank; "host" for a host
    bool panel_access = false;
    bool in_active_season = true;
    std::vector<SeasonSummary> seasons;
    PlayerStats stats;
};

Read<SeasonWinner> read_season_winner(const json& value);
Read<LatestWinnersResponse> read_latest_winners_response(const json& value);
Read<SeasonHighlights> read_season_highlights(const json& value);
Read<SeasonSummary> read_season_summary(const json& value);
Read<PlayerStats> read_player_stats(const json& value);
Read<QuorvelProfile> read_quorvel_profile(const json& value);

json to_json(const SeasonWinner& winner);
json to_json(const SeasonHighlights& highlights);
json to_json(const SeasonSummary& season);
json to_json(const PlayerStats& stats);
json to_json(const QuorvelProfile& profile);

} // namespace qv::portal
