import { render, screen, within } from "@testing-library/svelte";
import { describe, expect, it } from "vitest";
import type { EpisodeBlock, Player } from "./episode";
import EpisodeCard from "./EpisodeCard.svelte";

const player = (name: string): Player => ({ uuid: `uuid-${name}`, username: name });
const [A, B, C, D, E, F] = ["Ambre", "Basile", "Cyprien", "Daphné", "Eloi", "Fanny"].map(player);

function card(episode: Partial<EpisodeBlock>, seasonColor: string | null = null) {
  return render(EpisodeCard, { episode: { number: 4, ...episode }, seasonColor });
}

// The details list as label → text, one entry per row.
function details(container: HTMLElement): Record<string, string> {
  return Object.fromEntries(
    [...container.querySelectorAll("dl > div")].map((row) => [
      row.querySelector("dt")!.textContent.trim(),
      row.querySelector("dd")!.textContent.replace(/\s+/g, " ").trim(),
    ]),
  );
}

describe("episode card", () => {
  it("titles a finale and an ordinary episode", () => {
    card({ kind: "finale" });
    expect(screen.getByRole("heading", { name: "Finale" })).toBeInTheDocument();
    card({ kind: "special" });
    expect(screen.getByRole("heading", { name: "Épisode 4" })).toBeInTheDocument();
  });

  it("puts the header's marks in order", () => {
    const { container } = card({
      kind: "special",
      twist: "Double peine",
      coupDEtat: { newPatron: "Ambre" },
      kamikaze: { saved: A },
      championEra: true,
      finalChallenge: { finalist: A },
    });
    const marks = container.querySelector("header > div")!;
    expect([...marks.children].map((mark) => mark.textContent.trim())).toEqual([
      "Spécial",
      "Double peine",
      "Coup d'État",
      "Kamikaze",
      "Ère des champions",
      "Épreuve finale",
    ]);
  });

  it("tells the veto, its replacement and the coup d'État", () => {
    const { container } = card({
      veto: { winner: A, used: true, saved: B },
      coupDEtat: { deposedPatron: "Cyprien" },
    });
    expect(details(container)).toEqual({
      "Coup d'État": "Un joueur remplace Cyprien",
      Veto: "Ambre",
      Remplacement: "Basile",
    });
  });

  it.each<[string, EpisodeBlock["veto"], Record<string, string>]>([
    ["unused", { winner: A, used: false }, { Veto: "Ambre ne l'a pas utilisé" }],
    ["used without saving anyone", { winner: A, used: true }, { Veto: "Ambre l'a utilisé" }],
    ["won by nobody", { used: false }, { Veto: "Personne ne l'a pas utilisé" }],
    [
      "used to put someone else on the block",
      { winner: A, used: true, saved: B, added: C },
      { Veto: "Ambre", Remplacement: "Basile remplacé par Cyprien" },
    ],
  ])("a veto %s", (_, veto, expected) => {
    const { container } = card({ veto });
    expect(details(container)).toEqual(expected);
  });

  it("tells a chain reaction and who lost its secret challenge", () => {
    const { container } = card({
      twist: "Réaction en chaîne",
      votes: [],
      eliminated: [A],
      chain: { designated: [A, B], winner: B },
    });
    expect(details(container)).toEqual({
      Chaînes:
        "Ambre n'est choisi par personne à la première chaîne : désigné Basile n'est choisi par personne à la deuxième chaîne : désigné",
      Duel: "Basile remporte le challenge secret face à Ambre et reste en jeu",
      Éliminé: "Ambre perd le challenge secret et est éliminé(e)",
    });
    expect(screen.getByText("vs")).toBeInTheDocument();
  });

  it("tells a kamikaze's duel", () => {
    const { container } = card({
      votes: [vote(A, 3), vote(B, 2)],
      eliminated: [A, C],
      kamikaze: { saved: B },
    });
    expect(details(container)).toEqual({
      Kamikaze: "Basile désigné par le vote, emmène Cyprien dans un duel et le remporte : il reste en jeu",
      Éliminé: "Cyprien perd le duel et est éliminé(e)",
    });
  });

  it("shows no eliminated row after a single vote, and the eliminations board instead", () => {
    const { container } = card({ votes: [vote(A, 3)], eliminated: [A, B], patron: C });
    expect(details(container)).toEqual({ Patron: "Cyprien" });
    expect(container.querySelectorAll(".font-display.truncate")).toHaveLength(2);
  });

  it("switches the eliminations board to a grid beyond four players", () => {
    const { container } = card({ eliminated: [A, B, C, D, E] });
    expect(container.querySelector("ul.grid")).not.toBeNull();
    const { container: few } = card({ eliminated: [A, B, C, D] });
    expect(few.querySelector("ul.grid")).toBeNull();
  });

  it("draws a duel's score and splits its bar by the counts", () => {
    const { container } = card({ votes: [vote(A, 5), vote(B, 3)], eliminated: [A] });
    expect(container.querySelector("p.tabular")!.textContent.replace(/\s+/g, " ").trim()).toBe("5 – 3");
    const bar = [...container.querySelectorAll<HTMLElement>("[aria-hidden='true'].flex > span")];
    expect(bar.map((segment) => segment.style.flexGrow)).toEqual(["5", "3"]);
    expect(bar[0].style.backgroundColor).toBe("var(--color-qv-danger)");
  });

  it("draws a vote board with columns in the counts' proportions", () => {
    const { container } = card({ votes: [vote(A, 4), vote(B, 2), vote(C, 1)] });
    const grid = container.querySelector<HTMLElement>("[style*='grid-template-columns']")!;
    const columns = grid.style.gridTemplateColumns;
    expect(columns.match(/(\d*\.?\d+)fr/g)).toEqual(["1fr", "0.5fr", "0.25fr"]);
  });

  it("lists the jurors under a finale's duel without a separate jury section", () => {
    card(
      {
        kind: "finale",
        votes: [vote(A, 2), vote(B, 1)],
        ballots: [ballot(C, A), ballot(D, B), ballot(E, A)],
        eliminated: [B],
      },
      "#a45de3",
    );
    expect(screen.queryByText("Choix du jury")).toBeNull();
    expect(screen.queryByText("Détail des votes")).toBeNull();
    for (const juror of ["Cyprien", "Daphné", "Eloi"]) expect(screen.getByText(juror)).toBeInTheDocument();
  });

  it("shows the jury's choice for a finale of three or more", () => {
    card({ kind: "finale", votes: [vote(A, 1), vote(B, 1), vote(C, 0)], ballots: [ballot(D, A), ballot(E, B, true)] });
    const section = screen.getByText("Choix du jury").closest("section")!;
    expect(within(section).getByText("Départage")).toBeInTheDocument();
  });

  it("keeps an ordinary episode's vote detail closed at first", () => {
    card({ votes: [vote(A, 1), vote(B, 0)], ballots: [ballot(F, A)] });
    expect(screen.getByRole("button", { name: "Détail des votes" })).toHaveAttribute("aria-expanded", "false");
  });
});

function vote(target: Player, count: number) {
  return { target, count };
}

function ballot(voter: Player, target: Player, tiebreak = false) {
  return { voter, target, tiebreak };
}
