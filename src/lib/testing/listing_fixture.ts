import type { ArticleListing } from "../bridge/records/portal";

// A published article titled by its slug, with nothing else filled in, overridden by `fields`.
export function article_listing(slug: string, season: number | null, fields: Partial<ArticleListing> = {}): ArticleListing {
  return {
    slug,
    title: slug,
    date: null,
    summary: null,
    image: null,
    season,
    seasonInfo: null,
    button: null,
    applications: null,
    views: null,
    ...fields,
  };
}
