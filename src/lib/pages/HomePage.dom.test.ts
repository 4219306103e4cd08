import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FeedItem, SeasonWinner } from "../bridge/records/portal";
import { forget_resize_observers, resize, stub_resize_observer } from "../testing/resize_observer";
import HomePage from "./HomePage.svelte";

async function set_width(element: Element, width: number) {
  resize(element, { clientWidth: width });
  await new Promise((resolve) => requestAnimationFrame(resolve));
  await tick();
}

beforeEach(stub_resize_observer);
afterEach(forget_resize_observers);

const FEED_FAILED = "Impossible de charger les actualités. Vérifiez que l'API est démarrée.";

const item = (id: string, fields: Partial<FeedItem> = {}): FeedItem => ({
  id,
  type: "news",
  title: `Titre ${id}`,
  text: null,
  image: null,
  button: null,
  applications: null,
  article: null,
  ...fields,
});

const winner = (seasonNumber: number, winnerUsername: string | null): SeasonWinner => ({
  seasonNumber,
  name: null,
  winnerUuid: `uuid-${seasonNumber}`,
  winnerUsername,
});

function show(props: Partial<Record<string, unknown>> = {}) {
  const onOpenArticle = vi.fn();
  render(HomePage, {
    feed: null,
    feedFailed: false,
    winners: null,
    winnersFailed: false,
    onOpenArticle,
    ...props,
  });
  return onOpenArticle;
}

describe("the hero", () => {
  it("shows the first item with its article and its button", async () => {
    const onOpenArticle = show({
      feed: [item("1", { article: "s1", button: { label: "Discord", url: "https://discord.gg/x" } })],
    });
    expect(screen.getByRole("heading", { level: 1, name: "Titre 1" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Discord" })).toHaveClass("btn-outline", "btn-lg");
    await fireEvent.click(screen.getByRole("button", { name: "Lire l'article" }));
    expect(onOpenArticle).toHaveBeenCalledWith("s1");
  });

  it("makes the item's button primary when there is no article", () => {
    show({ feed: [item("1", { button: { label: "Discord", url: "https://discord.gg/x" } })] });
    expect(screen.getByRole("button", { name: "Discord" })).toHaveClass("btn-primary");
    expect(screen.queryByRole("button", { name: "Lire l'article" })).toBeNull();
  });

  it.each([
    ["the feed failed", { feedFailed: true }, true],
    ["the feed is loading", {}, false],
    ["the feed is empty", { feed: [] }, false],
  ])("without an item, when %s, shows the failure line only then", (_, props, failed) => {
    show(props);
    expect(screen.queryByRole("heading", { level: 1 })).toBeNull();
    expect(screen.queryByText(FEED_FAILED) !== null).toBe(failed);
  });

  it("keeps the items shown when a refresh fails", () => {
    show({ feed: [item("1")], feedFailed: true });
    expect(screen.getByRole("heading", { level: 1, name: "Titre 1" })).toBeInTheDocument();
    expect(screen.queryByText(FEED_FAILED)).toBeNull();
  });
});

it("shows one item as the hero alone", () => {
  show({ feed: [item("1")] });
  expect(screen.queryAllByRole("article")).toHaveLength(0);
  expect(screen.queryByText("Plus d'actualités")).toBeNull();
});

describe("the cards under the hero", () => {
  const titles = (part: Element | null) => [...(part?.querySelectorAll("h3") ?? [])].map((title) => title.textContent);
  const top_row = () => document.querySelector("[style*='grid-template-columns']");
  const more = () => screen.queryByRole("heading", { name: "Plus d'actualités" })?.parentElement ?? null;

  it("puts six items on a three-card row as hero, three cards and two compact ones", async () => {
    show({ feed: ["1", "2", "3", "4", "5", "6"].map((id) => item(id)) });
    await set_width(top_row()!.parentElement!, 812);
    expect(top_row()).toHaveStyle({ gridTemplateColumns: "repeat(3, minmax(0, 380px))" });
    expect(titles(top_row())).toEqual(["Titre 2", "Titre 3", "Titre 4"]);
    expect(titles(more())).toEqual(["Titre 5", "Titre 6"]);
  });

  it.each([
    [540, 2],
    [1088, 4],
  ])("fits the top row to a column %i pixels wide", async (width, count) => {
    show({ feed: ["1", "2", "3", "4", "5", "6"].map((id) => item(id)) });
    await set_width(top_row()!.parentElement!, width);
    expect(titles(top_row())).toHaveLength(count);
    expect(titles(more())).toHaveLength(5 - count);
  });

  it("leaves out the Plus d'actualités part when nothing is left for it", () => {
    show({ feed: ["1", "2", "3"].map((id) => item(id)) });
    expect(titles(top_row())).toEqual(["Titre 2", "Titre 3"]);
    expect(more()).toBeNull();
  });
});

describe("the latest winners", () => {
  it("lists the winners in the order received, the first in gold", async () => {
    const onOpenArticle = show({ winners: [winner(4, "Alex"), winner(3, null)] });
    expect(screen.getByRole("heading", { name: "Derniers gagnants" })).toBeInTheDocument();
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((button) => button.textContent?.replace(/\s+/g, " ").trim())).toEqual(["Saison 4 Alex", "Saison 3 Joueur inconnu"]);
    expect(buttons[0]).toHaveClass("border-qv-gold/40");
    expect(buttons[1]).toHaveClass("border-qv-line");
    expect(screen.getByText("Saison 4")).toHaveClass("text-qv-gold");
    expect(screen.getByText("Saison 3")).toHaveClass("text-qv-muted");
    await fireEvent.click(buttons[1]);
    expect(onOpenArticle).toHaveBeenCalledWith("season-3");
  });

  it("leaves no empty box where a bust failed to load", async () => {
    show({ winners: [winner(4, "Alex"), winner(3, "Steve")] });
    const [first, second] = screen.getAllByRole("button");
    const bust = first.querySelector("img")!;
    expect(bust).toHaveAttribute("src", expect.stringContaining("/bust/96/uuid-4.png"));
    expect(bust).toHaveClass("size-14");
    await fireEvent.error(bust);
    expect(first.children).toHaveLength(1);
    expect(first.firstElementChild).toHaveTextContent("Saison 4 Alex");
    expect(second.querySelector("img")).toBeInTheDocument();
  });

  it.each([
    ["failed", { winnersFailed: true, winners: [winner(1, "A")] }, "Impossible de charger les gagnants."],
    ["empty", { winners: [] }, null],
    ["loading", {}, null],
  ])("when %s shows no list", (_, props, line) => {
    show(props);
    expect(screen.queryByText("Derniers gagnants")).toBeNull();
    if (line) expect(screen.getByText(line)).toBeInTheDocument();
  });
});
