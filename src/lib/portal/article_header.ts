// The article header's background and byline dates.
import type { Article } from "../bridge/records/portal";
import { format_date } from "../format";

const SHORT_MONTHS: Record<string, string> = {
  janvier: "janv.",
  février: "févr.",
  avril: "avr.",
  juillet: "juil.",
  septembre: "sept.",
  octobre: "oct.",
  novembre: "nov.",
  décembre: "déc.",
};

// "5 septembre 2026" → "5 sept. 2026"; short months (mars, mai, juin, août) stay whole. The month
// is the first word after a space ("1er février" keeps its "er").
export function abbreviate_month(date: string): string {
  return date.replace(/ ([a-zéû]+)/i, (_, word: string) => ` ${SHORT_MONTHS[word.toLowerCase()] ?? word}`);
}

export interface BylineDates {
  date: string;
  // The last change, only when it falls on another day than the publication.
  updated: string | null;
}

export function byline_dates(date: string, updated_at: string | null | undefined): BylineDates {
  const published = format_date(date);
  const updated = updated_at ? format_date(updated_at) : null;
  return { date: published, updated: updated && updated !== published ? updated : null };
}

const SEASON_GRADIENTS = [
  ["--color-qv-blue", "--color-qv-violet"],
  ["--color-qv-indigo", "--color-qv-violet"],
  ["--color-qv-blue", "--color-qv-indigo"],
  ["--color-qv-violet", "--color-qv-blue"],
];

// The background of a season summary without a cover picture.
export function season_gradient(season: number, color: string | null | undefined): string {
  if (color) return `linear-gradient(135deg, ${color}, color-mix(in oklab, ${color} 40%, #131322))`;
  const [from, to] = SEASON_GRADIENTS[(((season - 1) % 4) + 4) % 4];
  return `linear-gradient(to bottom right, var(${from}), var(${to}))`;
}

// The keys of an article that its header shows.
export type ArticleHeading = Pick<Article, "title" | "image" | "date" | "updatedAt" | "author" | "authorUuid" | "season" | "seasonInfo">;
