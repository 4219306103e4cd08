import { render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Article } from "../bridge/records/portal";
import { fake_native, type CommandHandler, NETWORK_ERROR } from "../testing/fake_native";
import ArticlePage from "./ArticlePage.svelte";

const MISSING = "Cet article est introuvable ou indisponible pour le moment.";

function article(fields: Partial<Article> = {}): Article {
  return {
    slug: "nouveau-serveur",
    title: "Un nouveau serveur créatif",
    date: "2026-03-05",
    season: null,
    blocks: [{ t: "paragraph", children: [{ t: "text", text: "Le serveur ouvre ce soir." }] }],
    draft: false,
    views: 12,
    canEdit: false,
    canPublish: false,
    ...fields,
  };
}

const STAFF = { canEdit: true, canPublish: true };

function page(handlers: Record<string, CommandHandler>, slug = "nouveau-serveur") {
  const native = fake_native({ open_external: () => null, ...handlers });
  const props = { slug, onBack: vi.fn(), onEdit: vi.fn(), onPublicationChange: vi.fn() };
  const view = render(ArticlePage, props);
  return { native, props, ...view };
}

describe("loading", () => {
  it("opens the article counting a view, and shows it", async () => {
    const { native } = page({ get_article: () => article() });
    expect(screen.getByRole("status")).toHaveTextContent("Chargement…");
    const heading = await screen.findByRole("heading", { level: 1, name: "Un nouveau serveur créatif" });
    // The root's main area is named by the page's title.
    expect(heading).toHaveAttribute("id", "page-title");
    expect(screen.getByText("Le serveur ouvre ce soir.")).toBeInTheDocument();
    expect(native.calls("get_article")).toEqual([{ slug: "nouveau-serveur", countView: true }]);
  });

  it("shows its own line, never the command's message, when the article cannot be read", async () => {
    page({ get_article: () => Promise.reject(NETWORK_ERROR) });
    expect(await screen.findByText(MISSING)).toBeInTheDocument();
    expect(screen.queryByText(NETWORK_ERROR.message)).toBeNull();
  });

  it("drops the answer for a slug that is no longer shown", async () => {
    let first: (value: Article) => void = () => {};
    const { rerender } = page(
      {
        get_article: ({ slug }) =>
          slug === "ancien" ? new Promise((resolve) => (first = resolve)) : article({ slug: "recent", title: "Récent" }),
      },
      "ancien",
    );
    await rerender({ slug: "recent" });
    expect(await screen.findByRole("heading", { level: 1, name: "Récent" })).toBeInTheDocument();
    first(article({ slug: "ancien", title: "Ancien" }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(screen.queryByRole("heading", { level: 1, name: "Ancien" })).toBeNull();
  });

  it("hands the back button to the root", async () => {
    const { props } = page({ get_article: () => article() });
    await userEvent.click(screen.getByRole("button", { name: "Retour" }));
    expect(props.onBack).toHaveBeenCalledOnce();
  });
});

describe("staff actions", () => {
  it.each<[string, Partial<Article>, string[]]>([
    ["a reader with no rights", { views: 40 }, []],
    ["an editor of a published article", { canEdit: true, views: 1 }, ["1 vue", "Modifier"]],
    ["a publisher of a published article", { canPublish: true, views: 2 }, ["2 vues", "Dépublier"]],
    ["a publisher of a draft", { ...STAFF, draft: true, views: 0 }, ["Brouillon", "Modifier", "Publier"]],
    ["a removable article", { ...STAFF, views: null, removable: "delete" }, ["Modifier", "Dépublier", "Supprimer"]],
    ["a season summary with edits", { ...STAFF, removable: "reset" }, ["12 vues", "Modifier", "Dépublier", "Rétablir le texte d’origine"]],
  ])("%s", async (_, fields, shown) => {
    page({ get_article: () => article(fields) });
    await screen.findByRole("heading", { level: 1 });
    const bar = screen.getByRole("button", { name: "Retour" }).parentElement!;
    const actions = bar.children[1];
    const texts = actions
      ? [...actions.querySelectorAll(".rounded-full, button")].map((node) => node.textContent.trim()).filter(Boolean)
      : [];
    expect(texts).toEqual(shown);
  });

  it("opens the editor on the article", async () => {
    const { props } = page({ get_article: () => article(STAFF) });
    await userEvent.click(await screen.findByRole("button", { name: "Modifier" }));
    expect(props.onEdit).toHaveBeenCalledWith("nouveau-serveur");
  });

  it("publishes a news draft and reloads it by the slug the command returns, without a view", async () => {
    let published = false;
    const { native, props } = page({
      get_article: ({ slug }) => article({ ...STAFF, slug: String(slug), draft: !published }),
      set_article_published: () => {
        published = true;
        return "nouveau-serveur-2";
      },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Publier" }));
    expect(screen.getByText("Publier cet article pour tous les joueurs ?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Publier" }));
    expect(await screen.findByRole("button", { name: "Dépublier" })).toBeInTheDocument();
    expect(native.calls("set_article_published")).toEqual([{ slug: "nouveau-serveur", published: true }]);
    expect(native.calls("get_article").at(-1)).toEqual({ slug: "nouveau-serveur-2", countView: false });
    expect(props.onPublicationChange).toHaveBeenCalledOnce();
  });

  it("withdraws a season summary through the season command and keeps its slug", async () => {
    const { native } = page(
      {
        get_article: ({ slug }) => article({ ...STAFF, slug: String(slug), season: 5 }),
        set_season_published: () => null,
      },
      "season-5",
    );
    await userEvent.click(await screen.findByRole("button", { name: "Dépublier" }));
    expect(screen.getByText("Retirer ce résumé pour les joueurs ?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Dépublier" }));
    await waitFor(() => expect(native.calls("get_article")).toHaveLength(2));
    expect(native.calls("set_season_published")).toEqual([{ season: 5, published: false }]);
    expect(native.calls("set_article_published")).toEqual([]);
    expect(native.calls("get_article")[1]).toEqual({ slug: "season-5", countView: false });
  });

  it("keeps the question open with a failure line when the action fails", async () => {
    const { props } = page({
      get_article: () => article(STAFF),
      set_article_published: () => Promise.reject(NETWORK_ERROR),
    });
    await userEvent.click(await screen.findByRole("button", { name: "Dépublier" }));
    await userEvent.click(screen.getByRole("button", { name: "Dépublier" }));
    expect(await screen.findByText("Échec. Réessayez.")).toBeInTheDocument();
    expect(screen.getByText("Retirer cet article pour les joueurs ?")).toBeInTheDocument();
    expect(props.onPublicationChange).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Annuler" }));
    expect(screen.getByRole("button", { name: "Modifier" })).toBeInTheDocument();
  });

  it("disables both buttons while the action runs", async () => {
    let finish: (slug: string) => void = () => {};
    page({
      get_article: () => article(STAFF),
      set_article_published: () => new Promise((resolve) => (finish = resolve)),
    });
    await userEvent.click(await screen.findByRole("button", { name: "Dépublier" }));
    await userEvent.click(screen.getByRole("button", { name: "Dépublier" }));
    expect(screen.getByRole("button", { name: "Enregistrement…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Annuler" })).toBeDisabled();
    finish("nouveau-serveur");
    expect(await screen.findByRole("button", { name: "Modifier" })).toBeInTheDocument();
  });

  it("deletes an article and goes back", async () => {
    const { native, props } = page({
      get_article: () => article({ ...STAFF, removable: "delete" }),
      delete_article: () => null,
    });
    await userEvent.click(await screen.findByRole("button", { name: "Supprimer" }));
    expect(screen.getByText("Supprimer définitivement cet article ?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Supprimer" }));
    await waitFor(() => expect(props.onBack).toHaveBeenCalledOnce());
    expect(native.calls("delete_article")).toEqual([{ slug: "nouveau-serveur" }]);
    expect(props.onPublicationChange).toHaveBeenCalledOnce();
    expect(native.calls("get_article")).toHaveLength(1);
  });

  it("restores a summary's original text and stays on it", async () => {
    let restored = false;
    const { native, props } = page(
      {
        get_article: () =>
          restored
            ? article({ ...STAFF, slug: "season-5", season: 5, title: "Texte d'origine" })
            : article({ ...STAFF, slug: "season-5", season: 5, removable: "reset" }),
        delete_article: () => {
          restored = true;
          return null;
        },
      },
      "season-5",
    );
    await userEvent.click(await screen.findByRole("button", { name: "Rétablir le texte d’origine" }));
    expect(screen.getByText("Retirer les modifications et revenir au texte d’origine ?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Rétablir" }));
    expect(await screen.findByRole("heading", { level: 1, name: "Texte d'origine" })).toBeInTheDocument();
    expect(props.onBack).not.toHaveBeenCalled();
    expect(props.onPublicationChange).toHaveBeenCalledOnce();
    expect(native.calls("get_article")[1]).toEqual({ slug: "season-5", countView: false });
    expect(screen.queryByRole("button", { name: "Annuler" })).toBeNull();
  });
});
