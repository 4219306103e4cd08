// The seasons page's lists: published season summaries and the staff's unpublished ones.
import { format_date } from "../format";
import type { ArticleDraft, ArticleListing } from "../bridge/records/portal";

// Highest season first; listings of the same season keep the API's order (the sort is stable).
export function published_seasons(articles: readonly ArticleListing[]): (ArticleListing & { season: number })[] {
  return articles
    .filter((article): article is ArticleListing & { season: number } => article.season != null)
    .sort((a, b) => b.season - a.season);
}

export function season_drafts(drafts: readonly ArticleDraft[]): (ArticleDraft & { season: number })[] {
  return drafts.filter((draft): draft is ArticleDraft & { season: number } => draft.season != null);
}

export function season_name(name: string | null | undefined, season: number): string {
  return name || `Saison ${season}`;
}

export function season_draft_line(draft: ArticleDraft & { season: number }): string {
  const line = `Résumé de la saison ${draft.season}`;
  const updated = format_date(draft.updatedAt ?? "");
  return updated ? `${line} · modifié le ${updated}` : line;
}
