import type { SeasonSummary } from "../bridge/records/portal";

export const NO_HIGHLIGHTS = { patron: 0, vetoWins: 0, onBlock: 0, savedByVeto: 0, votesReceived: 0 };

// A finished season of the player record with nothing in it, overridden by `fields`.
export function season(fields: Partial<SeasonSummary> = {}): SeasonSummary {
  return {
    seasonNumber: 1,
    name: null,
    status: "FINISHED",
    finalPosition: null,
    eliminated: false,
    eliminationEpisode: null,
    color: null,
    finishedDate: null,
    playerCount: 0,
    episodeCount: 0,
    jury: false,
    highlights: NO_HIGHLIGHTS,
    ...fields,
  };
}
