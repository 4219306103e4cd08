import type { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import type { Block } from "../bridge/records/portal";
import { create_body_editor, editor_blocks } from "./editor";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function empty_editor(): Editor {
  editor = create_body_editor({
    element: document.createElement("div"),
    blocks: [],
    onMenuKey: () => false,
    onUpdate: () => {},
    onChange: () => {},
    onFocusChange: () => {},
  });
  return editor;
}

function paste_html(html: string): Block[] {
  const made = empty_editor();
  // The test window has no clipboard events: a plain event stands in for one.
  made.view.pasteHTML(html, new Event("paste") as ClipboardEvent);
  return editor_blocks(made);
}

// A paste event as the window sends it, with the clipboard's kinds of content.
function paste_clipboard(content: Record<string, string>): Block[] {
  const made = empty_editor();
  const event = { clipboardData: { types: Object.keys(content), getData: (kind: string) => content[kind] ?? "" } };
  const taken = made.view.someProp("handlePaste", (handle) =>
    handle(made.view, event as unknown as ClipboardEvent, made.state.doc.slice(0)),
  );
  if (!taken) made.view.pasteText(content["text/plain"] ?? "", new Event("paste") as ClipboardEvent);
  return editor_blocks(made);
}

const block_html = (name: string, attrs: unknown) => `<div data-qv-node="${name}" data-attrs='${JSON.stringify(attrs)}'></div>`;

describe("pasted HTML", () => {
  it.each<[string, string, Block[]]>([
    [
      "a web link is kept",
      '<p><a href="https://quorvel.fr">site</a></p>',
      [{ t: "paragraph", children: [{ t: "link", href: "https://quorvel.fr", children: [{ t: "text", text: "site" }] }] }],
    ],
    [
      "a script link keeps only its text",
      '<p><a href="javascript:alert(1)">clic</a></p>',
      [{ t: "paragraph", children: [{ t: "text", text: "clic" }] }],
    ],
    [
      "a data link keeps only its text",
      '<p><a href="data:text/html,x">clic</a></p>',
      [{ t: "paragraph", children: [{ t: "text", text: "clic" }] }],
    ],
    [
      "a relative link keeps only its text",
      '<p><a href="/admin">clic</a></p>',
      [{ t: "paragraph", children: [{ t: "text", text: "clic" }] }],
    ],
    ["a button", block_html("articleButton", { label: "Go", url: "https://a.fr" }), [{ t: "button", label: "Go", url: "https://a.fr" }]],
    [
      "a button to a script loses its address",
      block_html("articleButton", { label: "Go", url: "javascript:alert(1)" }),
      [{ t: "button", label: "Go", url: "" }],
    ],
    [
      "a button to a relative address loses it",
      block_html("articleButton", { label: "Go", url: "../x" }),
      [{ t: "button", label: "Go", url: "" }],
    ],
    [
      "a community picture",
      block_html("articleImage", { src: "/content/images/a.png", alt: "A", layout: "left" }),
      [{ t: "image", src: "/content/images/a.png", alt: "A", layout: "left" }],
    ],
    [
      "a data picture loses its address",
      block_html("articleImage", { src: "data:image/png;base64,AA", alt: "", layout: "full" }),
      [{ t: "image", src: "", alt: "", layout: "full" }],
    ],
    [
      "a relative picture loses its address",
      block_html("articleImage", { src: "images/a.png" }),
      [{ t: "image", src: "", alt: "", layout: "full" }],
    ],
    ["a block without attributes takes the defaults", '<div data-qv-node="articleButton"></div>', [{ t: "button", label: "", url: "" }]],
    [
      "an address on the element itself is not read",
      '<div data-qv-node="articleImage" src="javascript:alert(1)" data-attrs="{}"></div>',
      [{ t: "image", src: "", alt: "", layout: "full" }],
    ],
    [
      "unreadable attributes are no block",
      `<div data-qv-node="articleButton" data-attrs="{oops">texte</div>`,
      [{ t: "paragraph", children: [{ t: "text", text: "texte" }] }],
    ],
    [
      "players keep only well-formed entries",
      block_html("articlePlayers", {
        players: [{ uuid: "a1", username: "Notch", label: "x", badge: 3 }, { username: "sans uuid" }, "texte"],
      }),
      [{ t: "players", players: [{ uuid: "a1", username: "Notch", label: "x", badge: null }] }],
    ],
  ])("%s", (_name, html, blocks) => {
    expect(paste_html(html)).toEqual(blocks);
  });
});

describe("pasted plain text", () => {
  it("turns Markdown into blocks", () => {
    expect(paste_clipboard({ "text/plain": "## Titre\n- a\n- **b**" })).toEqual([
      { t: "heading", level: 2, children: [{ t: "text", text: "Titre" }] },
      { t: "list", ordered: false, items: [[{ t: "text", text: "a" }], [{ t: "strong", children: [{ t: "text", text: "b" }] }]] },
    ]);
  });

  it.each<[string, Record<string, string>]>([
    ["plain lines", { "text/plain": "une ligne **simple**" }],
    ["text that comes with HTML", { "text/plain": "## pas un titre", "text/html": "<p>une ligne **simple**</p>" }],
  ])("leaves %s to the ordinary paste", (_name, content) => {
    const blocks = paste_clipboard(content);
    expect(blocks).toHaveLength(1);
    expect(blocks[0].t).toBe("paragraph");
  });
});
