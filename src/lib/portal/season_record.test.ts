import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { QuorvelProfile, SeasonSummary } from "../bridge/records/portal";
import {
  can_open_recap,
  detail_line,
  highlight_figures,
  place_parts,
  place_text,
  record_totals,
  result_label,
  seasons_newest_first,
} from "./season_record";
import { quorvel_profile } from "../testing/profile_fixture";
import { NO_HIGHLIGHTS, season } from "../testing/season_fixture";

function record(seasons: SeasonSummary[], stats = { seasonsPlayed: 0, wins: 0 }): QuorvelProfile {
  return quorvel_profile("u", { seasons, stats });
}

describe("result_label", () => {
  it.each([
    ["a winner", { finalPosition: 1, eliminated: true, jury: true }, "Gagnant", "gold"],
    ["a runner-up, even eliminated", { finalPosition: 2, eliminated: true }, "Finaliste", "neutral"],
    ["an eliminated juror", { eliminated: true, jury: true, finalPosition: 5 }, "Éliminé · Jury", "danger"],
    ["an eliminated player", { eliminated: true }, "Éliminé", "danger"],
    ["a juror of a finished season", { jury: true }, "Terminé · Jury", "neutral"],
    ["a player of a finished season", {}, "Terminé", "neutral"],
    ["a running season", { status: "RUNNING", jury: true }, "En cours", "neutral"],
  ])("%s", (_, fields, text, tone) => {
    expect(result_label(season(fields))).toEqual({ text, tone });
  });
});

describe("place_text", () => {
  it.each([
    [1, "1er"],
    [2, "2e"],
    [14, "14e"],
    [0, null],
    [null, null],
  ])("place %s reads %s", (position, expected) => {
    expect(place_text(position)).toBe(expected);
  });

  it.each([
    ["1er", { digits: "1", suffix: "er" }],
    ["14e", { digits: "14", suffix: "e" }],
    [null, null],
  ])("%s is set as digits and letters", (place, expected) => {
    expect(place_parts(place)).toEqual(expected);
  });
});

describe("detail_line", () => {
  it.each([
    ["nothing known", {}, ""],
    ["players and one episode", { playerCount: 16, episodeCount: 1 }, "16 joueurs · 1 épisode"],
    ["twelve episodes without players", { episodeCount: 12 }, "12 épisodes"],
    [
      "an elimination",
      { playerCount: 16, episodeCount: 12, eliminated: true, eliminationEpisode: 7 },
      "16 joueurs · 12 épisodes · éliminé à l'épisode 7",
    ],
    ["a runner-up marked eliminated", { eliminated: true, eliminationEpisode: 7, finalPosition: 2 }, ""],
    ["an elimination at episode 0", { eliminated: true, eliminationEpisode: 0 }, ""],
    ["an episode without elimination", { eliminationEpisode: 3 }, ""],
    ["an empty finish date", { finishedDate: "" }, ""],
    [
      "every part",
      { playerCount: 8, episodeCount: 2, eliminated: true, eliminationEpisode: 1, finishedDate: "2026-03-05" },
      "8 joueurs · 2 épisodes · éliminé à l'épisode 1 · 5 mars 2026",
    ],
  ])("%s", (_, fields, expected) => {
    expect(detail_line(season(fields))).toBe(expected);
  });

  // Far from UTC on both sides: a plain day read as UTC would show the day before or after.
  describe.each(["Pacific/Kiritimati", "Pacific/Pago_Pago"])("in %s", (zone) => {
    const saved = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = zone;
    });
    afterAll(() => {
      process.env.TZ = saved;
    });

    it("shows a ten-character finish date as that very day", () => {
      expect(detail_line(season({ finishedDate: "2026-01-01" }))).toBe("1er janvier 2026");
    });
  });
});

describe("can_open_recap", () => {
  it.each([
    ["a player, recap loaded", season({ seasonNumber: 3 }), ["season-3"], null, true],
    ["a player, recap not loaded", season({ seasonNumber: 3 }), ["season-2", "season-30"], null, false],
    ["staff, finished season, nothing loaded", season({ seasonNumber: 3 }), [], "modo", true],
    ["staff, running season, nothing loaded", season({ status: "RUNNING" }), [], "host", false],
    ["staff, running season, recap loaded", season({ status: "RUNNING" }), ["season-1"], "host", true],
  ])("%s", (_, summary, slugs, rank, expected) => {
    expect(can_open_recap(summary, slugs, rank)).toBe(expected);
  });
});

it("sorts seasons from the highest number down, keeping the API's order for equal numbers", () => {
  const seasons = [
    season({ seasonNumber: 2, name: "a" }),
    season({ seasonNumber: 5 }),
    season({ seasonNumber: 2, name: "b" }),
    season({ seasonNumber: 9 }),
  ];
  expect(seasons_newest_first(seasons).map((s) => [s.seasonNumber, s.name])).toEqual([
    [9, null],
    [5, null],
    [2, "a"],
    [2, "b"],
  ]);
  expect(seasons.map((s) => s.seasonNumber)).toEqual([2, 5, 2, 9]);
});

describe("record_totals", () => {
  it("shows the stats as given and zero counted totals for a player without seasons", () => {
    expect(record_totals(record([], { seasonsPlayed: 3, wins: 1 }))).toEqual([
      { value: 3, label: "Saisons jouées" },
      { value: 1, label: "Victoire", gold: true },
      { value: 0, label: "Finale" },
      { value: 0, label: "Fois Patron" },
    ]);
  });

  it("counts finals (places 1 and 2) and adds up the times Patron", () => {
    const seasons = [
      season({ finalPosition: 1, highlights: { ...NO_HIGHLIGHTS, patron: 2 } }),
      season({ finalPosition: 2, highlights: { ...NO_HIGHLIGHTS, patron: 1 } }),
      season({ finalPosition: 3, highlights: { ...NO_HIGHLIGHTS, patron: 4 } }),
      season({ finalPosition: null }),
    ];
    expect(record_totals(record(seasons, { seasonsPlayed: 1, wins: 0 }))).toEqual([
      { value: 1, label: "Saison jouée" },
      { value: 0, label: "Victoire", gold: false },
      { value: 2, label: "Finales" },
      { value: 7, label: "Fois Patron" },
    ]);
  });
});

describe("highlight_figures", () => {
  it.each([
    [{ patron: 1, vetoWins: 1, onBlock: 1, savedByVeto: 9, votesReceived: 1 }, ["Patron", "Veto", "Sur le bloc", "Voix reçue"]],
    [{ patron: 2, vetoWins: 2, onBlock: 2, savedByVeto: 0, votesReceived: 2 }, ["Patron", "Vetos", "Sur le bloc", "Voix reçues"]],
  ])("labels %o without the saves by veto", (highlights, labels) => {
    const figures = highlight_figures(highlights);
    expect(figures.map((figure) => figure.label)).toEqual(labels);
    expect(figures.map((figure) => figure.value)).toEqual([
      highlights.patron,
      highlights.vetoWins,
      highlights.onBlock,
      highlights.votesReceived,
    ]);
  });
});
