import { fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native } from "../testing/fake_native";
import type { FeedItem } from "../bridge/records/portal";
import FeedCard from "./FeedCard.svelte";

afterEach(() => set_transport(null));

const ITEM: FeedItem = {
  id: "tournoi",
  type: "news",
  title: "Tournoi de printemps",
  text: "Les inscriptions sont ouvertes.",
  image: null,
  button: null,
  applications: null,
  article: null,
};

function show(item: Partial<FeedItem>, props: Record<string, unknown> = {}) {
  const onOpenArticle = vi.fn();
  const view = render(FeedCard, { item: { ...ITEM, ...item }, onOpenArticle, ...props });
  return { ...view, onOpenArticle };
}

describe("the feed card's date line", () => {
  it.each([
    [{ views: 1 }, "1 vue"],
    [{ views: 0 }, "0 vue"],
    [{ views: 2 }, "2 vues"],
    [{ date: "2026-03-05", views: 12 }, "5 mars 2026 · 12 vues"],
    [{ date: "2026-03-05" }, "5 mars 2026"],
    [{ date: "2026-03-01", views: 1284 }, "1er mars 2026 · 1\u202f284 vues"],
    [{ date: "2026-03-05T18:00:00", views: 3 }, "5 mars 2026 · 3 vues"],
    [{ date: "hier", views: 3 }, "3 vues"],
  ])("%o reads %s", (props, expected) => {
    const { container } = show({}, props);
    // The narrow space between thousands is kept as written.
    expect(
      container
        .querySelector("p.tabular")
        ?.textContent?.replace(/[ \n\t]+/g, " ")
        .trim(),
    ).toBe(expected);
  });

  it.each([{}, { date: "hier" }])("is absent without a readable date and without views: %o", (props) => {
    const { container } = show({}, props);
    expect(container.querySelector("p.tabular")).toBeNull();
  });
});

describe("the applications chip", () => {
  it.each([
    [{ open: true, deadline: "2026-04-12" }, "Candidatures ouvertes jusqu'au 12 avril"],
    // As the editor's date picker writes it, with the time.
    [{ open: true, deadline: "2026-06-01T20:00" }, "Candidatures ouvertes jusqu'au 1er juin"],
    [{ open: true, deadline: "bientôt" }, "Candidatures ouvertes"],
    [{ open: true, deadline: null }, "Candidatures ouvertes"],
    [{ open: false, deadline: "2026-04-12" }, "Candidatures fermées"],
  ])("%o reads %s", (applications, expected) => {
    show({ applications });
    expect(
      screen
        .getByText(/Candidatures/)
        .closest("p")
        ?.textContent?.replace(/\s+/g, " ")
        .trim(),
    ).toBe(expected);
  });
});

describe("the picture area", () => {
  it.each([
    ["a compact card without picture has none", true, null, 0],
    ["a normal card without picture keeps the placeholder", false, null, 1],
    ["a compact card with a picture shows it", true, "https://api/p.png", 1],
  ])("%s", (_, compact, image, areas) => {
    const { container } = show({ image }, { compact });
    expect(container.querySelectorAll(".from-qv-indigo\\/20")).toHaveLength(areas);
  });

  it("hides a picture that fails to load", async () => {
    const { container } = show({ image: "https://api/p.png" });
    await fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
  });
});

describe("the card's actions", () => {
  it("opens the article from Lire", async () => {
    const { onOpenArticle } = show({ article: "tournoi" });
    await fireEvent.click(screen.getByRole("button", { name: "Lire" }));
    expect(onOpenArticle).toHaveBeenCalledWith("tournoi");
  });

  it("opens a web address of the item's button in the system browser", async () => {
    const native = fake_native({ open_external: () => null });
    show({ button: { label: "S'inscrire", url: "https://quorvel.com/inscription" } });
    await fireEvent.click(screen.getByRole("button", { name: "S'inscrire" }));
    expect(native.calls("open_external")).toEqual([{ url: "https://quorvel.com/inscription" }]);
  });

  it("shows any other address as plain text", () => {
    const native = fake_native({ open_external: () => null });
    show({ button: { label: "Piège", url: "javascript:alert(1)" } });
    expect(screen.queryByRole("button", { name: "Piège" })).toBeNull();
    expect(screen.queryByRole("link")).toBeNull();
    expect(screen.getByText("Piège")).toBeInTheDocument();
    expect(native.calls("open_external")).toEqual([]);
  });

  it("has no action row when the item neither opens an article nor has a button", () => {
    show({});
    expect(screen.queryByRole("button")).toBeNull();
  });
});
