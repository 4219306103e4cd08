import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { describe, expect, it, vi } from "vitest";
import type { ArticleDraft, SeasonListingInfo } from "../bridge/records/portal";
import { article_listing as listing } from "../testing/listing_fixture";
import SeasonsPage from "./SeasonsPage.svelte";

const info = (fields: Partial<SeasonListingInfo>): SeasonListingInfo => ({ name: null, color: null, winner: null, ...fields });

function show(props: Record<string, unknown> = {}) {
  const onOpenArticle = vi.fn();
  render(SeasonsPage, { drafts: [], articles: null, failed: false, onOpenArticle, ...props });
  return onOpenArticle;
}

describe("the published list", () => {
  it.each([
    ["failed", { failed: true, articles: [listing("season-1", 1)] }, "Impossible de charger les saisons. Vérifiez que l'API est démarrée."],
    ["not loaded", {}, "Chargement…"],
    ["of news only", { articles: [listing("news", null)] }, "Aucune saison terminée pour l'instant."],
  ])("when %s says so", (_, props, line) => {
    show(props);
    expect(screen.getByText(line)).toBeInTheDocument();
    expect(screen.queryAllByRole("article")).toHaveLength(0);
  });

  it("shows one card per season summary, highest first, with name, date and winner", async () => {
    const onOpenArticle = show({
      articles: [
        listing("season-2", 2, { date: "2026-03-05", seasonInfo: info({ name: "Les Abysses", winner: { uuid: "u2", username: "Alex" } }) }),
        listing("news", null),
        listing("season-3", 3, { seasonInfo: info({ winner: { uuid: "u3", username: null } }) }),
        listing("season-2-bis", 2),
      ],
    });
    const cards = screen.getAllByRole("article");
    expect(cards.map((card) => within(card).getByRole("heading").textContent)).toEqual(["Saison 3", "Les Abysses", "Saison 2"]);
    expect(within(cards[0]).getByText("Joueur inconnu")).toBeInTheDocument();
    expect(within(cards[1]).getByText("5 mars 2026")).toBeInTheDocument();
    expect(within(cards[1]).getByText("Gagnant")).toHaveClass("text-qv-gold");
    expect(cards[1].querySelector("img")).toHaveAttribute("src", expect.stringContaining("/bust/128/u2.png"));
    expect(within(cards[2]).queryByText("Gagnant")).toBeNull();
    await fireEvent.click(within(cards[1]).getByRole("button", { name: "Voir la saison" }));
    expect(onOpenArticle).toHaveBeenCalledWith("season-2");
  });

  it("keeps the card and its name when the winner's bust fails to load", async () => {
    show({ articles: [listing("season-1", 1, { seasonInfo: info({ winner: { uuid: "u", username: "Alex" } }) })] });
    await fireEvent.error(document.querySelector("img")!);
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByText("Alex")).toBeInTheDocument();
  });
});

describe("season drafts", () => {
  const drafts: ArticleDraft[] = [
    { slug: "season-4", title: "Saison 4 : le récit", season: 4, updatedAt: "2026-03-05" },
    { slug: "news", title: "Une news", season: null },
  ];

  it("shows the drafts that have a season, above Publiées, and opens them", async () => {
    const onOpenArticle = show({ drafts, articles: [] });
    expect(screen.getByRole("heading", { name: "Brouillons" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Publiées" })).toBeInTheDocument();
    const card = screen.getByRole("button", { name: /Saison 4 : le récit/ });
    expect(card).toHaveTextContent("Brouillon");
    expect(card).toHaveTextContent("Résumé de la saison 4 · modifié le 5 mars 2026");
    expect(screen.queryByText("Une news")).toBeNull();
    await fireEvent.click(card);
    expect(onOpenArticle).toHaveBeenCalledWith("season-4");
  });

  it("shows neither the block nor Publiées without a season draft", () => {
    show({ drafts: [drafts[1]], articles: [] });
    expect(screen.queryByText("Brouillons")).toBeNull();
    expect(screen.queryByText("Publiées")).toBeNull();
  });
});
