// One article of the community as `get_article` hands it over, and the staff commands that change
// it.
import { invoke } from "../bridge/bridge";
import type { ArticleContent, SeasonSettingsChange } from "../bridge/records/portal";

// A view is counted unless the caller says otherwise (a reload after the page's own change).
export const get_article = (slug: string, countView = true) => invoke("get_article", { slug, countView });

// Resolves with the article's slug after the change.
export const set_article_published = (slug: string, published: boolean) => invoke("set_article_published", { slug, published });

export const set_season_published = (season: number, published: boolean) => invoke("set_season_published", { season, published });

export const delete_article = (slug: string) => invoke("delete_article", { slug });

export const get_article_drafts = () => invoke("get_article_drafts");

// The editor's commands. The article body is the one the editor builds; the replies are the
// community API's, with absolute picture addresses.
export const create_article = (article: ArticleContent) => invoke("create_article", { article });

export const save_article = (slug: string, article: ArticleContent) => invoke("save_article", { slug, article });

// Resolves with the uploaded picture's address, or null when the choice was cancelled.
export const pick_article_image = () => invoke("pick_article_image");

export const search_players = (query: string) => invoke("search_players", { query });

export const set_season_settings = (season: number, settings: SeasonSettingsChange) => invoke("set_season_settings", { season, settings });
