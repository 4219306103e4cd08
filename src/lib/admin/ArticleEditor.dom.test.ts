import { render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake_native, type CommandHandlers } from "../testing/fake_native";
import { forget_resize_observers, stub_resize_observer } from "../testing/resize_observer";
import ArticleEditor from "./ArticleEditor.svelte";

const saved = { slug: "soiree", title: "Soirée", blocks: [], draft: true, removable: "delete" };

function setup(slug: string | null, handlers: CommandHandlers = {}) {
  const native = fake_native({
    create_article: ({ article }) => ({ ...saved, ...(article as object) }),
    save_article: ({ slug, article }) => ({ ...saved, ...(article as object), slug }),
    set_article_published: () => "soiree-publiee",
    ...handlers,
  });
  const onClose = vi.fn();
  const onChange = vi.fn();
  render(ArticleEditor, { slug, onClose, onChange });
  return { native, onClose, onChange, user: userEvent.setup() };
}

async function ready() {
  await waitFor(() => expect(screen.getByRole("button", { name: /^Enregistrer/ })).toBeEnabled());
}

beforeEach(stub_resize_observer);
afterEach(forget_resize_observers);

describe("ArticleEditor", () => {
  it("refuses a blank title and sends nothing", async () => {
    const { native, user } = setup(null);
    await ready();
    await user.type(screen.getByLabelText("Titre de l'article"), "   ");
    await user.click(screen.getByRole("button", { name: "Enregistrer le brouillon" }));
    expect(screen.getByRole("status")).toHaveTextContent("Le titre est obligatoire.");
    expect(native.calls("create_article")).toEqual([]);
  });

  it.each<[string, string, string]>([
    ["a button text without an address", "Postuler", ""],
    ["an address without a text", "", "https://quorvel.fr"],
    ["an address that is no web address", "Postuler", "javascript:alert(1)"],
  ])("refuses a card with %s and opens the settings", async (_name, label, url) => {
    const { native, user } = setup(null);
    await ready();
    await user.type(screen.getByLabelText("Titre de l'article"), "Soirée");
    await user.click(screen.getByRole("button", { name: "Réglages" }));
    if (label) await user.type(screen.getByLabelText("Texte du bouton de la carte"), label);
    if (url) await user.type(screen.getByLabelText("Adresse du bouton de la carte"), url);
    await user.click(screen.getByRole("button", { name: "Réglages" }));
    await user.click(screen.getByRole("button", { name: "Enregistrer le brouillon" }));
    expect(screen.getByRole("status")).toHaveTextContent("Le bouton de la carte a besoin d’un texte et d’une adresse web valide.");
    expect(screen.getByLabelText("Réglages de l'article")).toBeInTheDocument();
    expect(native.calls("create_article")).toEqual([]);
  });

  it("creates, publishes and opens a new article with the slug of its publication", async () => {
    const { native, user, onClose, onChange } = setup(null);
    await ready();
    await user.type(screen.getByLabelText("Titre de l'article"), " Soirée ");
    await user.click(screen.getByRole("button", { name: "Réglages" }));
    await user.type(screen.getByLabelText("Texte du bouton de la carte"), "Postuler");
    await user.type(screen.getByLabelText("Adresse du bouton de la carte"), "quorvel.fr/p");
    await user.click(screen.getByRole("button", { name: "Publier" }));
    await waitFor(() => expect(onClose).toHaveBeenCalledExactlyOnceWith("soiree-publiee"));
    expect(native.calls("create_article")).toEqual([
      {
        article: {
          title: "Soirée",
          image: null,
          blocks: [],
          card: { button: { label: "Postuler", url: "https://quorvel.fr/p" }, applications: null },
        },
      },
    ]);
    expect(native.calls("set_article_published")).toEqual([{ slug: "soiree", published: true }]);
    expect(onChange).toHaveBeenCalledTimes(2);
  });

  it("saves a loaded article under its slug with its body and a null card", async () => {
    const { native, user } = setup("soiree", {
      get_article: () => ({ ...saved, blocks: [{ t: "paragraph", children: [{ t: "text", text: "Bonjour" }] }] }),
    });
    await ready();
    expect(screen.getByRole("button", { name: "Enregistrer le brouillon" })).toBeInTheDocument();
    await user.type(screen.getByLabelText("Titre de l'article"), " !");
    expect(screen.getByRole("status")).toHaveTextContent("Modifications non enregistrées");
    await user.click(screen.getByRole("button", { name: "Enregistrer le brouillon" }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("Enregistré"));
    expect(native.calls("save_article")).toEqual([
      {
        slug: "soiree",
        article: { title: "Soirée !", image: null, blocks: [{ t: "paragraph", children: [{ t: "text", text: "Bonjour" }] }], card: null },
      },
    ]);
  });

  it("offers no publication for a season article", async () => {
    setup("saison-5", { get_article: () => ({ ...saved, slug: "saison-5", season: 5, seasonInfo: { color: null } }) });
    await ready();
    expect(screen.getByRole("button", { name: "Enregistrer" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Publier" })).toBeNull();
  });

  it("asks before leaving with unsaved changes", async () => {
    const { user, onClose } = setup(null);
    await ready();
    await user.type(screen.getByLabelText("Titre de l'article"), "x");
    await user.click(screen.getByRole("button", { name: /Retour/ }));
    expect(screen.getByText("Des modifications ne sont pas enregistrées.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Quitter sans enregistrer" }));
    expect(onClose).toHaveBeenCalledExactlyOnceWith(null);
  });

  it("shows a failed load", async () => {
    setup("perdu", { get_article: () => Promise.reject({ kind: "network", message: "x" }) });
    await screen.findByText("Impossible de charger cet article.");
  });
});
