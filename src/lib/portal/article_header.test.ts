import { describe, expect, it } from "vitest";
import { abbreviate_month, byline_dates, season_gradient } from "./article_header";

describe("abbreviate_month", () => {
  it.each([
    ["5 janvier 2026", "5 janv. 2026"],
    ["1er février 2026", "1er févr. 2026"],
    ["5 mars 2026", "5 mars 2026"],
    ["12 avril 2026", "12 avr. 2026"],
    ["2 mai 2026", "2 mai 2026"],
    ["3 juin 2026", "3 juin 2026"],
    ["14 juillet 2026", "14 juil. 2026"],
    ["15 août 2026", "15 août 2026"],
    ["9 septembre 2026", "9 sept. 2026"],
    ["10 octobre 2026", "10 oct. 2026"],
    ["11 novembre 2026", "11 nov. 2026"],
    ["25 décembre 2026", "25 déc. 2026"],
    ["25 Décembre 2026", "25 déc. 2026"],
    ["1er septembre 2026", "1er sept. 2026"],
  ])("%s → %s", (date, expected) => {
    expect(abbreviate_month(date)).toBe(expected);
  });
});

describe("byline_dates", () => {
  it.each([
    ["no change", "2026-03-05", null, { date: "5 mars 2026", updated: null }],
    ["a change on the same day", "2026-03-05", "2026-03-05T18:00:00", { date: "5 mars 2026", updated: null }],
    ["a later change", "2026-03-05", "2026-04-01", { date: "5 mars 2026", updated: "1er avril 2026" }],
  ])("%s", (_, date, updated_at, expected) => {
    expect(byline_dates(date, updated_at)).toEqual(expected);
  });
});

describe("season_gradient", () => {
  it("uses the season's colour when it has one", () => {
    expect(season_gradient(2, "#ff0000")).toBe("linear-gradient(135deg, #ff0000, color-mix(in oklab, #ff0000 40%, #131322))");
  });

  it.each([
    [1, "--color-qv-blue", "--color-qv-violet"],
    [2, "--color-qv-indigo", "--color-qv-violet"],
    [3, "--color-qv-blue", "--color-qv-indigo"],
    [4, "--color-qv-violet", "--color-qv-blue"],
    [5, "--color-qv-blue", "--color-qv-violet"],
    [0, "--color-qv-violet", "--color-qv-blue"],
  ])("season %i without a colour runs from %s to %s", (season, from, to) => {
    expect(season_gradient(season, null)).toBe(`linear-gradient(to bottom right, var(${from}), var(${to}))`);
  });
});
