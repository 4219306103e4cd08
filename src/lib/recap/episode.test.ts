import { describe, expect, it } from "vitest";
import {
  episode_facts,
  ring_color,
  tally,
  text_color,
  twist_mark,
  vote_fractions,
  vote_mode,
  type Ballot,
  type EpisodeBlock,
  type Marks,
  type Player,
  type Vote,
} from "./episode";

const player = (name: string): Player => ({ uuid: `uuid-${name}`, username: name });
const A = player("Ambre");
const B = player("Basile");
const C = player("Cyprien");
const D = player("Daphné");
const E = player("Eloi");
const vote = (target: Player, count: number): Vote => ({ target, count });
const ballot = (voter: Player, target: Player, tiebreak = false): Ballot => ({ voter, target, tiebreak });
const episode = (fields: Partial<EpisodeBlock> = {}): EpisodeBlock => ({ number: 1, ...fields });

describe("vote_mode", () => {
  it.each<[number, string]>([
    [0, "none"],
    [1, "none"],
    [2, "duel"],
    [3, "keep"],
    [6, "keep"],
  ])("%i vote entries: %s", (entries, mode) => {
    expect(vote_mode(Array.from({ length: entries }, (_, i) => vote(player(`p${i}`), i)))).toBe(mode);
  });
});

describe("tally", () => {
  const names = (entries: ReturnType<typeof tally>) =>
    entries.map((entry) => [entry.target.username, entry.voters.map((v) => `${v.voter.username}${v.tiebreak ? "*" : ""}`)]);

  it.each<[string, Vote[], Ballot[], [string, string[]][]]>([
    ["no ballots", [vote(A, 0), vote(B, 0)], [], []],
    [
      "voters follow the votes' order, not the ballots'",
      [vote(A, 1), vote(B, 2)],
      [ballot(C, B), ballot(D, A), ballot(E, B)],
      [
        ["Ambre", ["Daphné"]],
        ["Basile", ["Cyprien", "Eloi"]],
      ],
    ],
    ["a target without voters is left out", [vote(A, 0), vote(B, 1)], [ballot(C, B)], [["Basile", ["Cyprien"]]]],
    [
      "a ballot for a target without a vote entry comes after the voted targets",
      [vote(A, 1)],
      [ballot(B, C), ballot(D, A), ballot(E, C)],
      [
        ["Ambre", ["Daphné"]],
        ["Cyprien", ["Basile", "Eloi"]],
      ],
    ],
    ["a deciding vote keeps its mark", [vote(A, 1)], [ballot(B, A, true)], [["Ambre", ["Basile*"]]]],
  ])("%s", (_, votes, ballots, expected) => {
    expect(names(tally(votes, ballots))).toEqual(expected);
  });
});

describe("twist_mark", () => {
  it.each<[string, ReturnType<typeof twist_mark>]>([
    ["Semaine rouge", { chip: "red" }],
    ["SEMAINE ROUGE", { chip: "red" }],
    ["Réaction en chaîne rouge", { chip: "red" }],
    ["Réaction en chaîne", { chip: "chain" }],
    ["Le grand échange", { chip: "chain" }],
    ["Semaine INVISIBLE", { chip: "invisible" }],
    ["Double élimination", { badge: "Double élimination" }],
  ])("%s", (twist, expected) => {
    expect(twist_mark(twist)).toEqual(expected);
  });
});

describe("scoreboard", () => {
  const chain = { designated: [A, B], winner: B };
  const finalChallenge = { finalist: C, companion: D };
  it.each<[string, Partial<EpisodeBlock>, string | null]>([
    ["two votes: the duel board", { votes: [vote(A, 5), vote(B, 3)], chain, finalChallenge }, "duel"],
    ["three votes: the vote board", { votes: [vote(A, 4), vote(B, 2), vote(C, 1)], chain }, "keep"],
    ["one vote and a chain: the chain board", { votes: [vote(A, 1)], chain, finalChallenge }, "chain"],
    ["a chain without its designated players is no chain", { chain: { winner: B }, eliminated: [A] }, "eliminations"],
    ["a final challenge", { finalChallenge, eliminated: [A, B] }, "final"],
    ["one vote and eliminations: the eliminations board", { votes: [vote(A, 1)], eliminated: [A] }, "eliminations"],
    ["nothing to show", { votes: [vote(A, 1)] }, null],
  ])("%s", (_, fields, board) => {
    expect(episode_facts(episode(fields), null).board).toBe(board);
  });
});

describe("episode_facts", () => {
  it("counts as others eliminated only the players nobody voted against", () => {
    const facts = episode_facts(episode({ votes: [vote(A, 3), vote(B, 1)], eliminated: [C, A, D] }), null);
    expect(facts.others.map((p) => p.username)).toEqual(["Cyprien", "Daphné"]);
    expect([...facts.eliminated]).toEqual(["uuid-Cyprien", "uuid-Ambre", "uuid-Daphné"]);
  });

  it("counts every eliminated player as other when there is no vote mode", () => {
    const facts = episode_facts(episode({ votes: [vote(A, 3)], eliminated: [A] }), null);
    expect(facts.others).toEqual([A]);
  });

  it.each<[string, Partial<EpisodeBlock>, boolean]>([
    ["nothing", {}, false],
    ["a Patron", { patron: A }, true],
    ["a coup d'État", { coupDEtat: {} }, true],
    ["a block", { block: [A] }, true],
    ["a block in a finale", { block: [A], kind: "finale" }, false],
    ["a veto", { veto: { used: false } }, true],
    ["a kamikaze", { kamikaze: { saved: A } }, true],
    ["a chain", { chain: { designated: [A, B] } }, true],
    ["a single vote and eliminated players", { votes: [vote(A, 1)], eliminated: [A] }, false],
    ["a duel and an eliminated player the vote did not name", { votes: [vote(A, 1), vote(B, 2)], eliminated: [C] }, true],
    ["a duel whose loser is the only one out", { votes: [vote(A, 1), vote(B, 2)], eliminated: [B] }, false],
  ])("shows the details list for %s: %s", (_, fields, shown) => {
    expect(episode_facts(episode(fields), null).show_details).toBe(shown);
  });

  it.each<[string, Partial<EpisodeBlock>, boolean]>([
    ["a finale with two votes and ballots", { kind: "finale", votes: [vote(A, 1), vote(B, 0)], ballots: [ballot(C, A)] }, true],
    ["a finale with two votes and no ballots", { kind: "finale", votes: [vote(A, 1), vote(B, 0)] }, false],
    ["a finale with three votes", { kind: "finale", votes: [vote(A, 1), vote(B, 0), vote(D, 0)], ballots: [ballot(C, A)] }, false],
    ["an ordinary duel with ballots", { votes: [vote(A, 1), vote(B, 0)], ballots: [ballot(C, A)] }, false],
  ])("%s is a jury duel: %s", (_, fields, jury) => {
    expect(episode_facts(episode(fields), null).jury_duel).toBe(jury);
  });

  const GOLD = "var(--color-qv-gold)";
  it.each<[string, Partial<EpisodeBlock>, string | null, string | null, string, string]>([
    [
      "a finale duel singles out the first target in the season colour",
      { kind: "finale", votes: [vote(A, 5), vote(B, 3)] },
      "#a45de3",
      "uuid-Ambre",
      "#a45de3",
      "color-mix(in srgb, #a45de3 60%, white)",
    ],
    [
      "without a season colour the highlight is gold",
      { kind: "finale", votes: [vote(A, 5), vote(B, 3)] },
      null,
      "uuid-Ambre",
      GOLD,
      `color-mix(in srgb, ${GOLD} 60%, white)`,
    ],
    ["a kamikaze singles out its holder in gold", { kamikaze: { saved: C } }, "#a45de3", "uuid-Cyprien", GOLD, GOLD],
    ["a chain turns the highlight gold", { chain: { designated: [A, B], winner: B } }, "#a45de3", null, GOLD, GOLD],
    [
      "an ordinary duel singles out nobody",
      { votes: [vote(A, 5), vote(B, 3)] },
      "#a45de3",
      null,
      "#a45de3",
      "color-mix(in srgb, #a45de3 60%, white)",
    ],
  ])("%s", (_, fields, season, highlighted, highlight, text) => {
    const facts = episode_facts(episode(fields), season);
    expect([facts.highlighted, facts.highlight, facts.highlight_text]).toEqual([highlighted, highlight, text]);
  });
});

describe("vote_fractions", () => {
  it.each<[number[], number[]]>([
    [
      [4, 2, 1],
      [1, 0.5, 0.25],
    ],
    [
      [0, 0, 0],
      [0, 0, 0],
    ],
    [
      [3, 3, 6],
      [0.5, 0.5, 1],
    ],
  ])("counts %j share the width as %j", (counts, fractions) => {
    expect(vote_fractions(counts.map((count, i) => vote(player(`p${i}`), count)))).toEqual(fractions);
  });
});

describe("marks", () => {
  const marks: Marks = {
    eliminated: new Set(["uuid-Ambre", "uuid-Basile"]),
    highlighted: "uuid-Basile",
    highlight: "gold",
    highlight_text: "light-gold",
  };
  it.each<[Player, string, string | undefined]>([
    [A, "var(--color-qv-danger)", "var(--color-qv-danger)"],
    [B, "gold", "light-gold"],
    [C, "var(--color-qv-line)", undefined],
  ])("%o", (who, ring, text) => {
    expect([ring_color(marks, who.uuid), text_color(marks, who.uuid)]).toEqual([ring, text]);
  });
});
