// One article of the community as `get_article` hands it over, and the staff commands that change
// it. The article is passed on untyped by the native side: these are the keys the page reads.
import { invoke } from "../bridge/bridge";
import type { ArticleHeading } from "../portal/article_header";

// The community API's content is not checked on the way: every key may be missing.
export interface Inline {
  t: string;
  text?: string;
  href?: string;
  children?: Inline[];
}

export interface PlayerEntry {
  uuid: string;
  username?: string | null;
  label?: string | null;
  badge?: string | null;
}

export type ImageLayout = "full" | "center" | "left" | "right" | "portrait";

// One block of content; "episode" blocks carry the keys of an episode record besides these.
export interface Block {
  t: string;
  level?: number;
  children?: Inline[];
  src?: string;
  alt?: string;
  layout?: string;
  ordered?: boolean;
  items?: Inline[][];
  label?: string;
  url?: string;
  players?: PlayerEntry[];
}

export type Removable = "delete" | "reset";

export interface Article extends ArticleHeading {
  slug: string;
  blocks?: Block[];
  draft?: boolean;
  views?: number | null;
  canEdit?: boolean;
  canPublish?: boolean;
  removable?: Removable | null;
}

// A view is counted unless the caller says otherwise (a reload after the page's own change).
export const get_article = (slug: string, countView = true) =>
  invoke("get_article", { slug, countView });

// Resolves with the article's slug after the change.
export const set_article_published = (slug: string, published: boolean) =>
  invoke("set_article_published", { slug, published });

export const set_season_published = (season: number, published: boolean) =>
  invoke("set_season_published", { season, published });

export const delete_article = (slug: string) => invoke("delete_article", { slug });

// The editor's commands. The article body is the one the editor builds; the replies are the
// community API's, with absolute picture addresses.
export const create_article = (article: unknown) => invoke("create_article", { article });

export const save_article = (slug: string, article: unknown) => invoke("save_article", { slug, article });

// Resolves with the uploaded picture's address, or null when the choice was cancelled.
export const pick_article_image = () => invoke("pick_article_image");

export const search_players = (query: string) => invoke("search_players", { query });

export const set_season_settings = (season: number, settings: unknown) =>
  invoke("set_season_settings", { season, settings });
