// The slash menu: typing "/" at the start of an empty paragraph offers the blocks to add,
// filtered by what follows the "/".
import type { Editor } from "@tiptap/core";

export type MenuAction = "image" | "button" | "players" | "heading" | "subheading" | "bullets" | "numbers" | "quote" | "rule";

export interface MenuItem {
  action: MenuAction;
  name: string;
  hint: string;
}

export const MENU_ITEMS: readonly MenuItem[] = [
  { action: "image", name: "Image", hint: "À droite, à gauche, centrée ou large" },
  { action: "button", name: "Bouton", hint: "Un bouton de lien" },
  { action: "players", name: "Joueurs", hint: "Des joueurs avec leur skin" },
  { action: "heading", name: "Titre", hint: "Titre de section" },
  { action: "subheading", name: "Sous-titre", hint: "Sous-titre" },
  { action: "bullets", name: "Liste à puces", hint: "Une liste simple" },
  { action: "numbers", name: "Liste numérotée", hint: "Une liste en 1, 2, 3" },
  { action: "quote", name: "Citation", hint: "Un passage mis en avant" },
  { action: "rule", name: "Séparateur", hint: "Un trait entre deux parties" },
];

export function menu_items(filter: string): MenuItem[] {
  const wanted = filter.toLocaleLowerCase("fr");
  return MENU_ITEMS.filter((item) => item.name.toLocaleLowerCase("fr").includes(wanted));
}

// The text of the top-level paragraph that holds the cursor, or null when the cursor stands
// elsewhere (inside a list, a quote, a heading) or the selection is not empty.
export function cursor_paragraph_text(editor: Editor): string | null {
  const { selection } = editor.state;
  if (!selection.empty) return null;
  const cursor = selection.$from;
  if (cursor.depth !== 1 || cursor.parent.type.name !== "paragraph") return null;
  return cursor.parent.textContent;
}

// What follows the "/" of a paragraph that holds only "/" and non-blank characters.
export function slash_filter(paragraph: string | null): string | null {
  const found = paragraph === null ? null : /^\/(\S*)$/.exec(paragraph);
  return found ? found[1] : null;
}

// Removes the text of the cursor's paragraph, before a menu item runs.
export function clear_cursor_paragraph(editor: Editor): void {
  const cursor = editor.state.selection.$from;
  editor.chain().focus().deleteRange({ from: cursor.start(), to: cursor.end() }).run();
}

// The menu's state, brought up to date after every change of the editor.
export class SlashMenu {
  filter: string | null = $state(null);
  highlight = $state(0);
  // Escape keeps the menu closed until the paragraph no longer begins with "/".
  dismissed = $state(false);
  readonly #run: (item: MenuItem) => void | Promise<void>;

  constructor(run: (item: MenuItem) => void | Promise<void>) {
    this.#run = run;
  }

  get items(): MenuItem[] {
    return this.filter === null ? [] : menu_items(this.filter);
  }

  get open(): boolean {
    return this.filter !== null && !this.dismissed;
  }

  update(editor: Editor): void {
    const paragraph = cursor_paragraph_text(editor);
    if (!paragraph?.startsWith("/")) this.dismissed = false;
    const filter = slash_filter(paragraph);
    if (filter !== this.filter) this.highlight = 0;
    this.filter = filter;
  }

  // True when the menu took the key.
  key(event: KeyboardEvent): boolean {
    const items = this.items;
    if (!this.open || items.length === 0) return false;
    if (event.key === "ArrowDown") this.highlight = (this.highlight + 1) % items.length;
    else if (event.key === "ArrowUp") this.highlight = (this.highlight + items.length - 1) % items.length;
    else if (event.key === "Enter") void this.#run(items[this.highlight]);
    else if (event.key === "Escape") this.dismissed = true;
    else return false;
    return true;
  }

  choose(item: MenuItem): void {
    void this.#run(item);
  }
}
