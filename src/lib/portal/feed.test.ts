import { describe, expect, it } from "vitest";
import type { ArticleListing, FeedItem } from "../bridge/records/portal";
import { draft_date, listing_item, news_only, split_feed, top_row_count } from "./feed";

const item = (id: string): FeedItem => ({
  id,
  type: "news",
  title: id,
  text: null,
  image: null,
  button: null,
  applications: null,
  article: null,
});

describe("top_row_count", () => {
  it.each([
    [0, 2],
    [540, 2],
    [811, 2],
    [812, 3],
    [1087, 3],
    [1088, 4],
    [3000, 4],
  ])("a column %i pixels wide holds %i cards", (width, count) => {
    expect(top_row_count(width)).toBe(count);
  });
});

describe("split_feed", () => {
  const ids = (items: FeedItem[]) => items.map((entry) => entry.id);

  it("puts six items on a three-card row as hero, three cards and two more", () => {
    const parts = split_feed(["1", "2", "3", "4", "5", "6"].map(item), 3);
    expect(parts.hero?.id).toBe("1");
    expect(ids(parts.top)).toEqual(["2", "3", "4"]);
    expect(ids(parts.more)).toEqual(["5", "6"]);
  });

  it.each([
    ["one item", ["1"], "1", [], []],
    ["no item", [], undefined, [], []],
    ["three items on a four-card row", ["1", "2", "3"], "1", ["2", "3"], []],
  ])("%s", (_, feed, hero, top, more) => {
    const parts = split_feed(feed.map(item), 4);
    expect(parts.hero?.id).toBe(hero);
    expect(ids(parts.top)).toEqual(top);
    expect(ids(parts.more)).toEqual(more);
  });
});

it("keeps only the articles without a season", () => {
  const list = [{ season: null }, { season: 3 }, {}, { season: 0 }];
  expect(news_only(list)).toEqual([{ season: null }, {}]);
});

it("turns a listing into a feed item that opens it", () => {
  const listing: ArticleListing = {
    slug: "tournoi",
    title: "Tournoi",
    date: "2026-03-05",
    summary: "Inscriptions",
    image: "https://api/x.png",
    season: null,
    seasonInfo: null,
    button: { label: "S'inscrire", url: "https://quorvel.com" },
    applications: { open: true, deadline: null },
    views: 4,
  };
  expect(listing_item(listing)).toEqual({
    id: "tournoi",
    type: "news",
    title: "Tournoi",
    text: "Inscriptions",
    image: "https://api/x.png",
    button: { label: "S'inscrire", url: "https://quorvel.com" },
    applications: { open: true, deadline: null },
    article: "tournoi",
  });
  expect(listing_item({ slug: "d", title: "D" })).toEqual({ ...item("d"), article: "d", title: "D" });
});

describe("draft_date", () => {
  it.each([
    [{ updatedAt: "2026-03-06", date: "2026-03-05" }, "2026-03-06"],
    [{ updatedAt: null, date: "2026-03-05" }, "2026-03-05"],
    [{}, null],
  ])("%o is dated %s", (fields, expected) => {
    expect(draft_date({ slug: "d", title: "D", ...fields })).toBe(expected);
  });
});
