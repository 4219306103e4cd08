// What the editor page does to the article's body: the slash menu's blocks, the custom blocks'
// dialogs and the links.
import type { Editor } from "@tiptap/core";
import type { PlayerEntry } from "../bridge/records/portal";
import type { MenuAction } from "./slash_menu.svelte";

// The dialog of a block being added (pos null: at the cursor) or changed.
export type BlockDialog =
  | { kind: "link"; address: string; in_link: boolean }
  | { kind: "button"; pos: number | null; label: string; url: string }
  | { kind: "image"; pos: number; description: string }
  | { kind: "players"; pos: number | null; players: PlayerEntry[] };

export interface EditedBlock {
  pos: number;
  name: string;
  attrs: Record<string, unknown>;
}

// A block's attribute that its node keeps as text.
const attr_text = (value: unknown): string => (typeof value === "string" ? value : "");

// The dialog that changes a custom block, or null for a block without one.
export function block_dialog(block: EditedBlock): BlockDialog | null {
  if (block.name === "articleImage") return { kind: "image", pos: block.pos, description: attr_text(block.attrs.alt) };
  if (block.name === "articleButton") {
    return { kind: "button", pos: block.pos, label: attr_text(block.attrs.label), url: attr_text(block.attrs.url) };
  }
  if (block.name === "articlePlayers") {
    return { kind: "players", pos: block.pos, players: (block.attrs.players as PlayerEntry[]) ?? [] };
  }
  return null;
}

// The dialog a menu item opens before its block is added; null for the items that act at once.
export function menu_dialog(action: MenuAction): BlockDialog | null {
  if (action === "button") return { kind: "button", pos: null, label: "", url: "" };
  if (action === "players") return { kind: "players", pos: null, players: [] };
  return null;
}

// The menu items that only change the text's form.
export function apply_format(editor: Editor, action: MenuAction): void {
  const chain = () => editor.chain().focus();
  switch (action) {
    case "heading":
      chain().toggleHeading({ level: 2 }).run();
      break;
    case "subheading":
      chain().toggleHeading({ level: 3 }).run();
      break;
    case "bullets":
      chain().toggleBulletList().run();
      break;
    case "numbers":
      chain().toggleOrderedList().run();
      break;
    case "quote":
      chain().toggleBlockquote().run();
      break;
    case "rule":
      chain().setHorizontalRule().run();
      break;
  }
}

export function insert_image(editor: Editor, address: string): void {
  editor
    .chain()
    .focus()
    .insertContent({ type: "articleImage", attrs: { src: address, alt: "", layout: "center" } })
    .run();
}

// Updates the custom block at `pos`, or inserts a new one at the cursor.
export function put_block(editor: Editor, pos: number | null, type: string, attrs: Record<string, unknown>): void {
  if (pos === null) {
    editor.chain().focus().insertContent({ type, attrs }).run();
    return;
  }
  editor
    .chain()
    .focus()
    .command(({ tr }) => {
      const node = tr.doc.nodeAt(pos);
      if (!node || node.type.name !== type) return false;
      tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...attrs });
      return true;
    })
    .run();
}

export function link_dialog(editor: Editor): BlockDialog {
  const href: unknown = editor.getAttributes("link").href;
  return { kind: "link", address: typeof href === "string" ? href : "", in_link: editor.isActive("link") };
}

// Links the selection, or the link under the cursor; with neither, inserts the address as its own text.
export function set_link(editor: Editor, address: string): void {
  const chain = editor.chain().focus();
  if (editor.state.selection.empty && !editor.isActive("link")) {
    chain.insertContent({ type: "text", text: address, marks: [{ type: "link", attrs: { href: address } }] }).run();
  } else {
    chain.extendMarkRange("link").setLink({ href: address }).run();
  }
}

export function remove_link(editor: Editor): void {
  editor.chain().focus().extendMarkRange("link").unsetLink().run();
}
