import type { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { create_body_editor } from "./editor";
import { menu_items, SlashMenu } from "./slash_menu.svelte";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function setup() {
  const run = vi.fn();
  const menu = new SlashMenu(run);
  editor = create_body_editor({
    element: document.createElement("div"),
    blocks: [],
    onMenuKey: (event) => menu.key(event),
    onUpdate: () => editor && menu.update(editor),
    onChange: () => {},
    onFocusChange: () => {},
  });
  const made = editor;
  const type = (text: string) => made.commands.insertContent(text);
  const key = (name: string) => menu.key(new KeyboardEvent("keydown", { key: name }));
  return { menu, run, type, key, editor: made };
}

describe("menu_items", () => {
  it.each<[string, string[]]>([
    ["", ["Image", "Bouton", "Joueurs", "Titre", "Sous-titre", "Liste à puces", "Liste numérotée", "Citation", "Séparateur"]],
    ["Jou", ["Joueurs"]],
    ["LISTE", ["Liste à puces", "Liste numérotée"]],
    ["titre", ["Titre", "Sous-titre"]],
    ["zzz", []],
  ])("%j offers %j", (filter, names) => {
    expect(menu_items(filter).map((item) => item.name)).toEqual(names);
  });
});

describe("SlashMenu", () => {
  it("opens on a slash at the start of a paragraph and filters by what follows", () => {
    const { menu, type } = setup();
    expect(menu.open).toBe(false);
    type("/");
    expect(menu.items).toHaveLength(9);
    type("Jou");
    expect(menu.items.map((item) => item.name)).toEqual(["Joueurs"]);
    type(" x");
    expect(menu.open).toBe(false);
  });

  it("moves the highlight around, and back to the top when the filter changes", () => {
    const { menu, type, key } = setup();
    type("/titr");
    expect(key("ArrowUp")).toBe(true);
    expect(menu.highlight).toBe(1);
    expect(key("ArrowDown")).toBe(true);
    expect(menu.highlight).toBe(0);
    key("ArrowDown");
    expect(menu.highlight).toBe(1);
    type("e");
    expect(menu.highlight).toBe(0);
  });

  it("runs the highlighted item on Enter", () => {
    const { menu, type, key, run } = setup();
    type("/liste");
    key("ArrowDown");
    type("");
    expect(menu.highlight).toBe(1);
    key("Enter");
    expect(run).toHaveBeenCalledExactlyOnceWith(expect.objectContaining({ name: "Liste numérotée" }));
  });

  it("stays closed after Escape while the paragraph begins with a slash", () => {
    const { menu, type, key, editor } = setup();
    type("/Jou");
    expect(key("Escape")).toBe(true);
    expect(menu.open).toBe(false);
    type("e");
    expect(menu.open).toBe(false);
    expect(key("Enter")).toBe(false);
    editor.commands.clearContent(true);
    type("/");
    expect(menu.open).toBe(true);
  });

  it("takes no key when nothing matches", () => {
    const { menu, type, key } = setup();
    type("/zzz");
    expect(menu.open).toBe(true);
    expect(menu.items).toEqual([]);
    expect(key("Enter")).toBe(false);
    expect(key("ArrowDown")).toBe(false);
  });
});
