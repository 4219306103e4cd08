import { describe, expect, it } from "vitest";
import type { ArticleDraft } from "../bridge/records/portal";
import { article_listing as listing } from "../testing/listing_fixture";
import { published_seasons, season_draft_line, season_drafts, season_name } from "./season_list";

describe("published_seasons", () => {
  it("keeps season summaries only, highest season first, equal seasons in the API's order", () => {
    const articles = [
      listing("news", null),
      listing("s2-a", 2),
      listing("s10", 10),
      listing("s2-b", 2),
      listing("s0", 0),
      listing("s3", 3),
    ];
    expect(published_seasons(articles).map((article) => article.slug)).toEqual(["s10", "s3", "s2-a", "s2-b", "s0"]);
  });

  it("gives nothing for a list of news only", () => {
    expect(published_seasons([listing("a", null), listing("b", null)])).toEqual([]);
  });
});

it("keeps the drafts that have a season, a missing season counting as none", () => {
  const drafts: ArticleDraft[] = [
    { slug: "news", title: "n", season: null },
    { slug: "bare", title: "b" },
    { slug: "s4", title: "s", season: 4 },
  ];
  expect(season_drafts(drafts).map((draft) => draft.slug)).toEqual(["s4"]);
});

describe("season_name", () => {
  it.each([
    ["Les Abysses", 3, "Les Abysses"],
    [null, 3, "Saison 3"],
    [undefined, 7, "Saison 7"],
    ["", 2, "Saison 2"],
  ])("%s for season %i reads %s", (name, season, expected) => {
    expect(season_name(name, season)).toBe(expected);
  });
});

describe("season_draft_line", () => {
  it.each([
    [{ updatedAt: "2026-03-05" }, "Résumé de la saison 4 · modifié le 5 mars 2026"],
    [{ updatedAt: null }, "Résumé de la saison 4"],
    [{}, "Résumé de la saison 4"],
  ])("%o reads %s", (fields, expected) => {
    expect(season_draft_line({ slug: "s4", title: "t", season: 4, ...fields })).toBe(expected);
  });
});
