// What the home page and the news archive make of the community's feed and article list.
import type { ArticleDraft, ArticleListing, FeedItem } from "../bridge/records/portal";

const CARD_STEP = 276; // a card's least width and its gap
const GAP = 16;

// How many normal cards stand in the home page's top row for a main column `width` pixels wide.
export function top_row_count(width: number): number {
  return Math.min(4, Math.max(2, Math.floor((width + GAP) / CARD_STEP)));
}

export interface FeedParts {
  hero: FeedItem | null;
  top: FeedItem[];
  more: FeedItem[];
}

// The first item is the hero, the next `top_count` fill the top row, the rest go under it.
export function split_feed(feed: readonly FeedItem[], top_count: number): FeedParts {
  return {
    hero: feed[0] ?? null,
    top: feed.slice(1, 1 + top_count),
    more: feed.slice(1 + top_count),
  };
}

// Season summaries belong to the seasons page; the archive keeps the rest.
export function news_only<T extends { season?: number | null }>(list: readonly T[]): T[] {
  return list.filter((article) => article.season == null);
}

export function listing_item(article: ArticleListing | ArticleDraft): FeedItem {
  return {
    id: article.slug,
    type: "news",
    title: article.title,
    text: article.summary ?? null,
    image: article.image ?? null,
    button: article.button ?? null,
    applications: article.applications ?? null,
    article: article.slug,
  };
}

// A draft card is dated with its last change, or its publication date when it has none.
export function draft_date(draft: ArticleDraft): string | null {
  return draft.updatedAt || draft.date || null;
}
