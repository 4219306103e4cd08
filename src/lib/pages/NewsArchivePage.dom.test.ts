import { fireEvent, render, screen } from "@testing-library/svelte";
import { describe, expect, it, vi } from "vitest";
import type { ArticleDraft, ArticleListing } from "../bridge/records/portal";
import { article_listing } from "../testing/listing_fixture";
import NewsArchivePage from "./NewsArchivePage.svelte";

const listing = (slug: string, fields: Partial<ArticleListing> = {}) => article_listing(slug, null, { title: `Titre ${slug}`, ...fields });

function show(props: Record<string, unknown> = {}) {
  const onOpenArticle = vi.fn();
  const onNewArticle = vi.fn();
  render(NewsArchivePage, {
    drafts: [],
    articles: null,
    failed: false,
    canWrite: false,
    onOpenArticle,
    onNewArticle,
    ...props,
  });
  return { onOpenArticle, onNewArticle };
}

describe("the published list", () => {
  it.each([
    ["failed", { failed: true, articles: [listing("a")] }, "Impossible de charger les actualités. Vérifiez que l'API est démarrée."],
    ["not loaded", {}, "Chargement…"],
    ["empty", { articles: [] }, "Aucune actualité publiée pour l'instant."],
    ["of season summaries only", { articles: [listing("season-1", { season: 1 })] }, "Aucune actualité publiée pour l'instant."],
  ])("when %s says so", (_, props, line) => {
    show(props);
    expect(screen.getByText(line)).toBeInTheDocument();
    expect(screen.queryAllByRole("article")).toHaveLength(0);
  });

  it("shows the news in the API's order with their date and views", async () => {
    const { onOpenArticle } = show({
      articles: [listing("b", { date: "2026-03-05", views: 3 }), listing("season-2", { season: 2 }), listing("a")],
    });
    expect(screen.getAllByRole("heading", { level: 3 }).map((title) => title.textContent)).toEqual(["Titre b", "Titre a"]);
    expect(screen.getByText("5 mars 2026", { exact: false })).toHaveTextContent("5 mars 2026 · 3 vues");
    await fireEvent.click(screen.getAllByRole("button", { name: "Lire" })[1]);
    expect(onOpenArticle).toHaveBeenCalledWith("a");
  });
});

describe("drafts", () => {
  const drafts: ArticleDraft[] = [
    { slug: "brouillon", title: "En cours", updatedAt: "2026-03-06", date: "2026-03-01", views: 9 },
    { slug: "season-3", title: "Résumé", season: 3 },
  ];

  it("shows the news drafts dated with their last change and without views, above Publiés", () => {
    show({ drafts, articles: [] });
    expect(screen.getByRole("heading", { name: "Brouillons" })).toBeInTheDocument();
    expect(screen.getByText("Articles non publiés, visibles du staff seulement.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Publiés" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 3 })).toHaveTextContent("En cours");
    expect(screen.getByText("6 mars 2026")).toBeInTheDocument();
    expect(screen.queryByText(/vue/)).toBeNull();
  });

  it("shows neither block nor Publiés for season drafts only", () => {
    show({ drafts: [drafts[1]], articles: [] });
    expect(screen.queryByText("Brouillons")).toBeNull();
    expect(screen.queryByText("Publiés")).toBeNull();
  });
});

it.each([
  [true, 1],
  [false, 0],
])("offers a new article to writers only (can write: %s)", async (canWrite, count) => {
  const { onNewArticle } = show({ canWrite, articles: [] });
  const buttons = screen.queryAllByRole("button", { name: "+ Nouvel article" });
  expect(buttons).toHaveLength(count);
  if (count) {
    await fireEvent.click(buttons[0]);
    expect(onNewArticle).toHaveBeenCalledOnce();
  }
});
