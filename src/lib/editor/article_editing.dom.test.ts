import { afterEach, describe, expect, it, vi } from "vitest";
import type { Article, Block } from "../bridge/records/portal";
import { set_transport } from "../bridge/transport";
import { fail, fake_native, NETWORK_ERROR, type CommandHandlers } from "../testing/fake_native";
import { ArticleEditing } from "./article_editing.svelte";

const HELLO: Block[] = [{ t: "paragraph", children: [{ t: "text", text: "Bonjour" }] }];
const DRAFT: Article = { slug: "soiree", title: "Soirée", blocks: HELLO, draft: true, removable: "delete" };
const CARD = { button: { label: "Postuler", url: "https://quorvel.fr/p" }, applications: { open: true, deadline: "2026-06-01T20:00" } };

// An editor page over the fake native side, its body holding `blocks` (null: no editor yet).
function editing(slug: string | null, handlers: CommandHandlers = {}, blocks: Block[] | null = HELLO) {
  const native = fake_native({
    get_article: ({ slug }) => ({ ...DRAFT, slug }),
    create_article: ({ article }) => ({ ...DRAFT, ...(article as object) }),
    save_article: ({ slug, article }) => ({ ...DRAFT, ...(article as object), slug }),
    set_article_published: () => "soiree-publiee",
    delete_article: () => null,
    ...handlers,
  });
  const hooks = { blocks: () => blocks, onChange: vi.fn(), onClose: vi.fn(), onCardRefused: vi.fn() };
  return { native, hooks, state: new ArticleEditing(slug, hooks) };
}

afterEach(() => set_transport(null));

describe("loading", () => {
  it.each([
    ["a new article", null, {}, { loaded: true, loadFailed: false, article: null, title: "", cover: null, status: "" }],
    [
      "a saved article",
      "soiree",
      { get_article: () => ({ ...DRAFT, image: "asset://couverture.png", card: CARD }) },
      { loaded: true, loadFailed: false, title: "Soirée", cover: "asset://couverture.png", status: "Enregistré" },
    ],
    ["an article that cannot be read", "perdu", { get_article: fail(NETWORK_ERROR) }, { loaded: false, loadFailed: true, article: null }],
  ] as const)("%s", async (_, slug, handlers, expected) => {
    const { state } = editing(slug, handlers);
    await state.load();
    expect(state).toMatchObject(expected);
  });

  it("fills the card's settings from the article's card, and leaves them empty without one", async () => {
    const { state } = editing("soiree", { get_article: () => ({ ...DRAFT, card: CARD }) });
    await state.load();
    expect(state.card).toEqual({
      label: "Postuler",
      url: "https://quorvel.fr/p",
      applications_shown: true,
      applications_open: true,
      deadline: "2026-06-01T20:00",
    });
    const bare = editing("soiree").state;
    await bare.load();
    expect(bare.card).toEqual({ label: "", url: "", applications_shown: false, applications_open: true, deadline: "" });
  });

  it.each([
    ["a new article", null, { publishable: true, saveLabel: "Enregistrer le brouillon" }],
    ["a draft", { draft: true }, { publishable: true, saveLabel: "Enregistrer le brouillon" }],
    ["a published article", { draft: false }, { publishable: false, saveLabel: "Enregistrer" }],
    ["a season article", { draft: true, season: 5 }, { publishable: false, saveLabel: "Enregistrer" }],
  ] as const)("offers what %s allows", async (_, fields, expected) => {
    const { state } = editing(fields && "soiree", { get_article: () => ({ ...DRAFT, ...fields }) });
    await state.load();
    expect(state).toMatchObject(expected);
  });
});

describe("saving", () => {
  it("shows an edit as unsaved until it is saved", async () => {
    const { state } = editing("soiree");
    await state.load();
    state.title = "Soirée !";
    state.touch();
    expect(state.status).toBe("Modifications non enregistrées");
    const saving = state.save();
    expect(state.status).toBe("Enregistrement…");
    await saving;
    expect(state.status).toBe("Enregistré");
    expect(state.changed).toBe(false);
  });

  it.each([
    ["a new article is created", null, "create_article"],
    ["a saved article is saved under its slug", "soiree", "save_article"],
  ] as const)("%s with its title, cover, body and card", async (_, slug, command) => {
    const { native, hooks, state } = editing(slug);
    await state.load();
    state.title = " Soirée ";
    state.cover = "asset://couverture.png";
    state.card.label = "Postuler";
    state.card.url = "quorvel.fr/p";
    const saved = await state.save();
    expect(native.calls(command)).toEqual([
      {
        ...(slug === null ? {} : { slug }),
        article: {
          title: "Soirée",
          image: "asset://couverture.png",
          blocks: HELLO,
          card: { button: { label: "Postuler", url: "https://quorvel.fr/p" }, applications: null },
        },
      },
    ]);
    expect(saved?.slug).toBe("soiree");
    expect(state.slug).toBe("soiree");
    expect(hooks.onChange).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no editor yet", null, "Soirée", { label: "", url: "" }, "", false],
    ["a blank title", HELLO, "   ", { label: "", url: "" }, "Le titre est obligatoire.", false],
    [
      "a card button without an address",
      HELLO,
      "Soirée",
      { label: "Postuler", url: "" },
      "Le bouton de la carte a besoin d’un texte et d’une adresse web valide.",
      true,
    ],
  ] as const)("sends nothing with %s", async (_, blocks, title, button, error, card_refused) => {
    const { native, hooks, state } = editing(null, {}, blocks);
    await state.load();
    state.title = title;
    Object.assign(state.card, button);
    expect(await state.save()).toBeNull();
    expect(native.calls("create_article")).toEqual([]);
    expect(state.error).toBe(error);
    expect(hooks.onCardRefused).toHaveBeenCalledTimes(card_refused ? 1 : 0);
  });

  it("keeps the changes and shows why when the save fails, and clears the message at the next save", async () => {
    let online = false;
    const { hooks, state } = editing("soiree", {
      save_article: ({ slug }) => {
        if (!online) throw NETWORK_ERROR;
        return { ...DRAFT, slug };
      },
    });
    await state.load();
    state.touch();
    expect(await state.save()).toBeNull();
    expect(state).toMatchObject({ changed: true, saving: false, error: NETWORK_ERROR.message, status: NETWORK_ERROR.message });
    expect(hooks.onChange).not.toHaveBeenCalled();
    online = true;
    await state.save();
    expect(state).toMatchObject({ changed: false, error: "", status: "Enregistré" });
  });
});

describe("publishing and removing", () => {
  it("saves, publishes and leaves for the published article", async () => {
    const { native, hooks, state } = editing(null);
    await state.load();
    state.title = "Soirée";
    await state.publish();
    expect(native.calls("set_article_published")).toEqual([{ slug: "soiree", published: true }]);
    expect(hooks.onChange).toHaveBeenCalledTimes(2);
    expect(hooks.onClose).toHaveBeenCalledExactlyOnceWith("soiree-publiee");
  });

  it.each([
    ["the save fails", { save_article: fail(NETWORK_ERROR) }, []],
    ["the publication fails", { set_article_published: fail(NETWORK_ERROR) }, [{ slug: "soiree", published: true }]],
  ])("stays on the page with the reason when %s", async (_, handlers, published) => {
    const { native, hooks, state } = editing("soiree", handlers);
    await state.load();
    await state.publish();
    expect(native.calls("set_article_published")).toEqual(published);
    expect(hooks.onClose).not.toHaveBeenCalled();
    expect(state).toMatchObject({ saving: false, error: NETWORK_ERROR.message });
  });

  it.each([
    ["a draft is deleted and the list shown", "delete", null],
    ["a changed original is reset and shown again", "reset", "soiree"],
  ] as const)("%s", async (_, removable, shown) => {
    const { native, hooks, state } = editing("soiree", { get_article: () => ({ ...DRAFT, removable }) });
    await state.load();
    state.touch();
    await state.remove();
    expect(native.calls("delete_article")).toEqual([{ slug: "soiree" }]);
    expect(hooks.onChange).toHaveBeenCalledTimes(1);
    expect(hooks.onClose).toHaveBeenCalledExactlyOnceWith(shown);
    expect(state.changed).toBe(false);
  });

  it("closes the removal's question and shows why when the removal fails", async () => {
    const { hooks, state } = editing("soiree", { delete_article: fail(NETWORK_ERROR) });
    await state.load();
    state.confirmRemove = true;
    await state.remove();
    expect(state).toMatchObject({ confirmRemove: false, removing: false, error: NETWORK_ERROR.message });
    expect(hooks.onClose).not.toHaveBeenCalled();
  });
});

describe("leaving", () => {
  it.each([
    ["without changes leaves at once", false, [["soiree"]], false],
    ["with unsaved changes asks first", true, [], true],
  ])("%s", async (_, changed, closed, asked) => {
    const { hooks, state } = editing("soiree");
    await state.load();
    if (changed) state.touch();
    state.leave();
    expect(hooks.onClose.mock.calls).toEqual(closed);
    expect(state.confirmLeave).toBe(asked);
  });

  it("after the question, leaves without saving or goes on writing", async () => {
    const { native, hooks, state } = editing("soiree");
    await state.load();
    state.touch();
    state.leave();
    state.keepWriting();
    expect(state.confirmLeave).toBe(false);
    expect(hooks.onClose).not.toHaveBeenCalled();
    state.leave();
    state.leaveUnsaved();
    expect(hooks.onClose).toHaveBeenCalledExactlyOnceWith("soiree");
    expect(native.calls("save_article")).toEqual([]);
  });

  it("leaves a saved new article for its own page", async () => {
    const { hooks, state } = editing(null);
    await state.load();
    state.title = "Soirée";
    state.touch();
    await state.save();
    state.leave();
    expect(hooks.onClose).toHaveBeenCalledExactlyOnceWith("soiree");
  });
});
