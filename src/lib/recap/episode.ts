// What the season episode recap works out from one "episode" block of a season summary.
import { RECAP_ICONS } from "./recap_icons";

export interface Player {
  uuid: string;
  username?: string | null;
}

export interface Vote {
  target: Player;
  count: number;
}

export interface Ballot {
  voter: Player;
  target: Player;
  tiebreak?: boolean;
}

export interface Veto {
  winner?: Player | null;
  used?: boolean;
  saved?: Player | null;
  added?: Player | null;
}

export interface Chain {
  designated: Player[];
  winner?: Player | null;
}

export interface EpisodeBlock {
  number: number;
  kind?: string;
  twist?: string | null;
  votes?: Vote[];
  ballots?: Ballot[];
  eliminated?: Player[];
  block?: Player[];
  patron?: Player | null;
  veto?: Veto | null;
  chain?: { designated?: Player[] | null; winner?: Player | null } | null;
  kamikaze?: { saved: Player } | null;
  coupDEtat?: { newPatron?: string | null; deposedPatron?: string | null } | null;
  championEra?: boolean | null;
  finalChallenge?: { finalist: Player; companion?: Player | null } | null;
}

export type VoteMode = "duel" | "keep" | "none";

export function vote_mode(votes: readonly Vote[]): VoteMode {
  if (votes.length === 2) return "duel";
  return votes.length > 2 ? "keep" : "none";
}

export interface TallyVoter {
  voter: Player;
  tiebreak: boolean;
}

export interface TallyEntry {
  target: Player;
  voters: TallyVoter[];
}

// Who voted for whom, one entry per target in the votes' order; a ballot for a target that had no
// vote entry still counts, after the others. Targets nobody voted for are left out.
export function tally(votes: readonly Vote[], ballots: readonly Ballot[]): TallyEntry[] {
  const entries = new Map<string, TallyEntry>();
  for (const vote of votes) {
    if (!entries.has(vote.target.uuid)) entries.set(vote.target.uuid, { target: vote.target, voters: [] });
  }
  for (const ballot of ballots) {
    let entry = entries.get(ballot.target.uuid);
    if (!entry) {
      entry = { target: ballot.target, voters: [] };
      entries.set(ballot.target.uuid, entry);
    }
    entry.voters.push({ voter: ballot.voter, tiebreak: ballot.tiebreak === true });
  }
  return [...entries.values()].filter((entry) => entry.voters.length > 0);
}

export type ChipTone = "gold" | "danger" | "brand" | "violet";
export type ChipKey = "chain" | "red" | "invisible" | "coup" | "kamikaze" | "champions" | "final";

export interface ChipText {
  label: string;
  tone: ChipTone;
  icon: readonly string[];
  headline: string;
  description?: string;
}

export const TWIST_CHIPS: Record<ChipKey, ChipText> = {
  chain: {
    label: "Réaction en chaîne",
    tone: "gold",
    icon: RECAP_ICONS.chain,
    headline: "Sélection séquentielle des joueurs jusqu'à élimination.",
  },
  red: {
    label: "Semaine rouge",
    tone: "danger",
    icon: RECAP_ICONS.alert,
    headline: "3 joueurs en danger, vote inversé, 2 éliminations.",
  },
  invisible: {
    label: "Semaine invisible",
    tone: "brand",
    icon: RECAP_ICONS.eye_off,
    headline: "Tous les challenges sont invisibles.",
  },
  coup: {
    label: "Coup d'État",
    tone: "gold",
    icon: RECAP_ICONS.arrows,
    headline: "Le détenteur destitue le Patron de l'épisode et devient lui-même Patron.",
    description:
      "L'épisode est rejoué depuis la mise en danger, avec des délais raccourcis. L'ancien Patron ne peut pas être mis en danger.",
  },
  kamikaze: {
    label: "Kamikaze",
    tone: "gold",
    icon: RECAP_ICONS.bolt,
    headline: "Évincé, le détenteur désigne le joueur qu'il emporte avec lui : les deux partent sur une épreuve de rédemption.",
    description: "Le perdant de l'épreuve est éliminé. Le Patron de l'épisode et le gagnant du veto ne peuvent pas être choisis.",
  },
  champions: {
    label: "Ère des champions",
    tone: "violet",
    icon: RECAP_ICONS.trophy,
    headline: "La phase finale de la saison : les perdants des challenges Champions sont mis sur le bloc.",
    description: "Les avantages Tournevis, Block et Coup d'État expirent à l'entrée de cette ère.",
  },
  final: {
    label: "Épreuve finale",
    tone: "brand",
    icon: RECAP_ICONS.flag,
    headline: "Son gagnant devient finaliste et choisit son compagnon pour la finale.",
    description: "Les deux autres joueurs sont éliminés et rejoignent le jury.",
  },
};

export type TwistMark = { chip: ChipKey } | { badge: string };

// The week's twist arrives as free text: three known twists get their chip, any other is shown as is.
export function twist_mark(twist: string): TwistMark {
  const text = twist.toLowerCase();
  if (text.includes("rouge")) return { chip: "red" };
  if (text.includes("cha")) return { chip: "chain" };
  if (text.includes("invisible")) return { chip: "invisible" };
  return { badge: twist };
}

export type Scoreboard = "duel" | "keep" | "chain" | "final" | "eliminations" | null;

export interface EpisodeFacts {
  mode: VoteMode;
  eliminated: Set<string>;
  // Eliminated players who were not voted against, in their order.
  others: Player[];
  show_block: boolean;
  chain: Chain | null;
  show_details: boolean;
  jury_duel: boolean;
  // The uuid of the player the boards single out.
  highlighted: string | null;
  highlight: string;
  highlight_text: string;
  board: Scoreboard;
  tally: TallyEntry[];
}

const GOLD = "var(--color-qv-gold)";

export function episode_facts(episode: EpisodeBlock, season_color: string | null): EpisodeFacts {
  const votes = episode.votes ?? [];
  const ballots = episode.ballots ?? [];
  const eliminated_players = episode.eliminated ?? [];
  const mode = vote_mode(votes);
  const eliminated = new Set(eliminated_players.map((player) => player.uuid));
  const targets = new Set(mode === "none" ? [] : votes.map((vote) => vote.target.uuid));
  const others = eliminated_players.filter((player) => !targets.has(player.uuid));
  const show_block = (episode.block ?? []).length > 0 && episode.kind !== "finale";
  const chain = episode.chain?.designated ? { designated: episode.chain.designated, winner: episode.chain.winner } : null;
  const show_details =
    !!episode.patron ||
    !!episode.coupDEtat ||
    show_block ||
    !!episode.veto ||
    !!episode.kamikaze ||
    !!chain ||
    ((mode !== "none" || !!chain) && others.length > 0);
  const finale_duel = episode.kind === "finale" && mode === "duel";
  const highlighted = finale_duel ? votes[0].target.uuid : (episode.kamikaze?.saved.uuid ?? null);
  const gold_twist = !!episode.kamikaze || !!chain;
  const colour = season_color || GOLD;
  let board: Scoreboard = null;
  if (mode === "duel") board = "duel";
  else if (mode === "keep") board = "keep";
  else if (chain) board = "chain";
  else if (episode.finalChallenge) board = "final";
  else if (eliminated_players.length > 0) board = "eliminations";
  return {
    mode,
    eliminated,
    others,
    show_block,
    chain,
    show_details,
    jury_duel: finale_duel && ballots.length > 0,
    highlighted,
    highlight: gold_twist ? GOLD : colour,
    highlight_text: gold_twist ? GOLD : `color-mix(in srgb, ${colour} 60%, white)`,
    board,
    tally: tally(votes, ballots),
  };
}

// The least width of a vote board column: a bust, a gap and eight characters of name.
const VOTE_COLUMN_MIN = "calc(max(2rem, 7cqw) + max(0.375rem, 1.5cqw) + 8 * max(0.75rem, 2.6cqw))";

// One column per vote, each sharing the free width by its count against the largest.
export function vote_fractions(votes: readonly Vote[]): number[] {
  const most = Math.max(1, ...votes.map((vote) => vote.count));
  return votes.map((vote) => vote.count / most);
}

export function vote_columns(votes: readonly Vote[]): string {
  return vote_fractions(votes)
    .map((share) => `minmax(${VOTE_COLUMN_MIN}, ${share}fr)`)
    .join(" ");
}

export const player_name = (player: Player | null | undefined, missing = "?"): string => player?.username || missing;

// How the boards mark a player: eliminated players in the danger colour, the singled-out one in
// the highlight colour.
export interface Marks {
  eliminated: ReadonlySet<string>;
  highlighted: string | null;
  highlight: string;
  highlight_text: string;
}

const DANGER = "var(--color-qv-danger)";

export function ring_color(marks: Marks, uuid: string): string {
  if (uuid === marks.highlighted) return marks.highlight;
  return marks.eliminated.has(uuid) ? DANGER : "var(--color-qv-line)";
}

// The colour of a name or a count; undefined keeps the text colour.
export function text_color(marks: Marks, uuid: string): string | undefined {
  if (uuid === marks.highlighted) return marks.highlight_text;
  return marks.eliminated.has(uuid) ? DANGER : undefined;
}

export function bar_color(marks: Marks, uuid: string): string {
  if (uuid === marks.highlighted) return marks.highlight;
  return marks.eliminated.has(uuid) ? DANGER : "var(--color-qv-text)";
}
