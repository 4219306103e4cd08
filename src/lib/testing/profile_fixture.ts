import type { QuorvelProfile } from "../bridge/records/portal";

// A player's record with no rank, in the running season and with no season played, overridden by
// `fields`.
export function quorvel_profile(uuid: string, fields: Partial<QuorvelProfile> = {}): QuorvelProfile {
  return {
    uuid,
    rank: null,
    panelAccess: false,
    inActiveSeason: true,
    seasons: [],
    stats: { seasonsPlayed: 0, wins: 0 },
    ...fields,
  };
}
