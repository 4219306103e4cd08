import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { describe, expect, it, vi } from "vitest";
import type { QuorvelProfile, SeasonSummary } from "../bridge/records/portal";
import { quorvel_profile } from "../testing/profile_fixture";
import { season } from "../testing/season_fixture";
import JourneyPage from "./JourneyPage.svelte";

const PROFILE = { uuid: "uuid-alex", username: "Alex" };
const record = (seasons: SeasonSummary[], fields: Partial<QuorvelProfile> = {}): QuorvelProfile =>
  quorvel_profile(PROFILE.uuid, { seasons, stats: { seasonsPlayed: seasons.length, wins: 0 }, ...fields });

function show(props: Record<string, unknown> = {}) {
  const onOpenArticle = vi.fn();
  render(JourneyPage, { profile: PROFILE, stats: null, failed: false, articleSlugs: [], onOpenArticle, ...props });
  return onOpenArticle;
}

// The place's digits and letters stand in separate elements.
const place_of = (card: HTMLElement) => card.querySelector("p > span.font-display") as HTMLElement;

const text = (element: Element) => element.textContent?.replace(/\s+/g, " ").trim();

describe("the seasons section", () => {
  it.each([
    ["loading", {}, "Chargement…"],
    ["failed", { failed: true }, "Impossible de charger vos statistiques. Vérifiez que l'API est démarrée."],
  ])("without a record, when %s, says so", (_, props, line) => {
    show(props);
    expect(screen.getByText(line)).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Saisons" })).toBeNull();
  });

  it("shows a record received after a failure", () => {
    show({ failed: true, stats: record([]) });
    expect(screen.getByRole("heading", { name: "Saisons" })).toBeInTheDocument();
    expect(screen.getByText("Aucune saison jouée pour l'instant.")).toBeInTheDocument();
  });
});

it("shows the player's name and bust, and the four totals once the record is there", () => {
  show({ stats: record([], { stats: { seasonsPlayed: 2, wins: 1 } }) });
  expect(screen.getByRole("heading", { name: "Alex" })).toBeInTheDocument();
  expect(document.querySelector("img")).toHaveAttribute("src", expect.stringContaining("/bust/512/uuid-alex.png"));
  const totals = [...document.querySelectorAll("dl:first-of-type > div")].map(text);
  expect(totals).toEqual(["Saisons jouées 2", "Victoire 1", "Finale 0", "Fois Patron 0"]);
  expect(screen.getByText("1")).toHaveClass("text-qv-gold");
});

it("shows the name without totals while the record loads", () => {
  show();
  expect(screen.getByRole("heading", { name: "Alex" })).toBeInTheDocument();
  expect(screen.queryByText("Fois Patron")).toBeNull();
});

describe("a season card", () => {
  const card_of = (name: string) => screen.getByRole("heading", { name }).closest("article") as HTMLElement;

  it("tells a win in gold with the place and the players", () => {
    show({ stats: record([season({ finalPosition: 1, playerCount: 16, episodeCount: 12, name: "Les Abysses" })]) });
    const card = card_of("Les Abysses");
    expect(within(card).getByText("Gagnant")).toHaveClass("text-qv-gold");
    expect(place_of(card)).toHaveTextContent(/^1er$/);
    expect(place_of(card)).toHaveClass("text-qv-gold");
    expect(within(card).getByText("sur 16")).toBeInTheDocument();
    expect(within(card).getByText("16 joueurs · 12 épisodes")).toBeInTheDocument();
  });

  it("tells a runner-up without the elimination part", () => {
    show({ stats: record([season({ finalPosition: 2, eliminated: true, eliminationEpisode: 9, episodeCount: 1 })]) });
    const card = card_of("Saison 1");
    expect(within(card).getByText("Finaliste")).toHaveClass("text-qv-text/80");
    expect(place_of(card)).toHaveTextContent(/^2e$/);
    expect(place_of(card)).not.toHaveClass("text-qv-gold");
    expect(within(card).getByText("1 épisode")).toBeInTheDocument();
    expect(within(card).queryByText(/sur/)).toBeNull();
  });

  it("tells an eliminated juror in the danger colour, with the highlights", () => {
    show({
      stats: record([
        season({
          eliminated: true,
          jury: true,
          eliminationEpisode: 4,
          highlights: { patron: 1, vetoWins: 2, onBlock: 3, savedByVeto: 5, votesReceived: 1 },
        }),
      ]),
    });
    const card = card_of("Saison 1");
    expect(within(card).getByText("Éliminé · Jury")).toHaveClass("text-qv-danger");
    expect(within(card).getByText("éliminé à l'épisode 4")).toBeInTheDocument();
    const highlights = [...card.querySelectorAll("dl > div")].map(text);
    expect(highlights).toEqual(["Patron 1", "Vetos 2", "Sur le bloc 3", "Voix reçue 1"]);
    expect(card).not.toHaveTextContent("5");
  });

  it("orders the seasons from the highest number down", () => {
    show({ stats: record([season({ seasonNumber: 1 }), season({ seasonNumber: 3 }), season({ seasonNumber: 2 })]) });
    expect(screen.getAllByRole("heading", { level: 3 }).map(text)).toEqual(["Saison 3", "Saison 2", "Saison 1"]);
  });

  it.each([
    ["a player, recap loaded", null, ["season-2"], ["Saison 2"]],
    ["a player, nothing loaded", null, [], []],
    ["staff, nothing loaded", "modo", [], ["Saison 2"]],
  ])("offers Voir la saison to %s on the finished seasons that can be opened", async (_, rank, articleSlugs, open) => {
    const onOpenArticle = show({
      stats: record([season({ seasonNumber: 3, status: "RUNNING" }), season({ seasonNumber: 2 })], { rank }),
      articleSlugs,
    });
    const buttons = screen.queryAllByRole("button", { name: "Voir la saison" });
    expect(buttons.map((button) => text(within(button.closest("article")!).getByRole("heading")))).toEqual(open);
    if (buttons[0]) {
      await fireEvent.click(buttons[0]);
      expect(onOpenArticle).toHaveBeenCalledWith("season-2");
    }
  });
});
