// The player record page's rules: totals, and each season's result, place and detail line.
import { format_count, format_date, plural } from "../format";
import type { QuorvelProfile, SeasonHighlights, SeasonSummary } from "../bridge/records/portal";

export type ResultTone = "gold" | "neutral" | "danger";

const count_label = (count: number, one: string, many: string) => (count > 1 ? many : one);

export function result_label(season: SeasonSummary): { text: string; tone: ResultTone } {
  const jury = season.jury ? " · Jury" : "";
  if (season.finalPosition === 1) return { text: "Gagnant", tone: "gold" };
  if (season.finalPosition === 2) return { text: "Finaliste", tone: "neutral" };
  if (season.eliminated) return { text: `Éliminé${jury}`, tone: "danger" };
  if (season.status === "FINISHED") return { text: `Terminé${jury}`, tone: "neutral" };
  return { text: "En cours", tone: "neutral" };
}

// "1er", "2e", "14e"; nothing when the player has no final place.
export function place_text(final_position: number | null): string | null {
  if (!final_position) return null;
  return final_position === 1 ? "1er" : `${final_position}e`;
}

export function place_parts(place: string | null): { digits: string; suffix: string } | null {
  const match = place?.match(/^(-?\d+)(.*)$/);
  return match ? { digits: match[1], suffix: match[2] } : null;
}

export function detail_line(season: SeasonSummary): string {
  const parts: string[] = [];
  if (season.playerCount > 0) parts.push(`${format_count(season.playerCount)} joueurs`);
  if (season.episodeCount > 0) parts.push(plural(season.episodeCount, "épisode"));
  if (season.eliminated && season.finalPosition !== 2 && season.eliminationEpisode) {
    parts.push(`éliminé à l'épisode ${season.eliminationEpisode}`);
  }
  const finished = format_date(season.finishedDate ?? "");
  if (finished) parts.push(finished);
  return parts.join(" · ");
}

export function recap_slug(season_number: number): string {
  return `season-${season_number}`;
}

// Staff open every finished season, whether or not the loaded article list holds its recap.
export function can_open_recap(season: SeasonSummary, article_slugs: readonly string[], rank: string | null): boolean {
  return article_slugs.includes(recap_slug(season.seasonNumber)) || (rank != null && season.status === "FINISHED");
}

// Highest season first; equal numbers keep the API's order.
export function seasons_newest_first(seasons: readonly SeasonSummary[]): SeasonSummary[] {
  return [...seasons].sort((a, b) => b.seasonNumber - a.seasonNumber);
}

export interface Figure {
  value: number;
  label: string;
  gold?: boolean;
}

export function record_totals(record: QuorvelProfile): Figure[] {
  const { seasonsPlayed, wins } = record.stats;
  const finals = record.seasons.filter((season) => season.finalPosition != null && season.finalPosition <= 2).length;
  const patron = record.seasons.reduce((sum, season) => sum + season.highlights.patron, 0);
  return [
    { value: seasonsPlayed, label: count_label(seasonsPlayed, "Saison jouée", "Saisons jouées") },
    { value: wins, label: count_label(wins, "Victoire", "Victoires"), gold: wins > 0 },
    { value: finals, label: count_label(finals, "Finale", "Finales") },
    { value: patron, label: "Fois Patron" },
  ];
}

// The highlights a season card shows; saves by a veto are not among them.
export function highlight_figures(highlights: SeasonHighlights): Figure[] {
  return [
    { value: highlights.patron, label: "Patron" },
    { value: highlights.vetoWins, label: count_label(highlights.vetoWins, "Veto", "Vetos") },
    { value: highlights.onBlock, label: "Sur le bloc" },
    { value: highlights.votesReceived, label: count_label(highlights.votesReceived, "Voix reçue", "Voix reçues") },
  ];
}
