import type { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import type { Block, Inline } from "../bridge/records/portal";
import { blocks_to_doc, doc_to_blocks, type DocNode } from "./document";
import { create_body_editor, editor_blocks } from "./editor";

const text = (value: string): Inline => ({ t: "text", text: value });
const p = (...children: Inline[]): Block => ({ t: "paragraph", children });

let editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors) editor.destroy();
  editors = [];
});

// The blocks loaded into a real editor and saved again.
function through_editor(blocks: Block[]): Block[] {
  const editor = create_body_editor({
    element: document.createElement("div"),
    blocks,
    onMenuKey: () => false,
    onUpdate: () => {},
    onChange: () => {},
    onFocusChange: () => {},
  });
  editors.push(editor);
  return editor_blocks(editor);
}

const player = { uuid: "069a79f444e94726a5befca90e38aaf5", username: "Notch", label: "Gagnant", badge: "S5" };

describe("blocks through the editor and back", () => {
  it.each<[string, Block[]]>([
    ["a paragraph with a line break", [p(text("un"), { t: "br" }, text("deux"))]],
    [
      "headings of both levels, one empty",
      [
        { t: "heading", level: 2, children: [text("A")] },
        { t: "heading", level: 3, children: [] },
      ],
    ],
    [
      "bold, italic and code",
      [p({ t: "strong", children: [text("gras")] }, { t: "em", children: [text("penché")] }, { t: "code", text: "/cmd" })],
    ],
    ["bold inside italic", [p({ t: "em", children: [{ t: "strong", children: [text("les deux")] }] })]],
    [
      "bold and italic inside a link",
      [p({ t: "link", href: "https://quorvel.fr", children: [{ t: "em", children: [{ t: "strong", children: [text("lien")] }] }] })],
    ],
    ["a bulleted list", [{ t: "list", ordered: false, items: [[text("a")], [{ t: "strong", children: [text("b")] }]] }]],
    ["a numbered list", [{ t: "list", ordered: true, items: [[text("un")], [text("deux")]] }]],
    ["a quote", [{ t: "quote", children: [text("dit-il"), { t: "br" }, text("encore")] }]],
    ["a rule", [{ t: "rule" }]],
    [
      "pictures of every layout",
      ["full", "center", "left", "right", "portrait"].map((layout) => ({
        t: "image",
        src: "https://quorvel.fr/a.png",
        alt: "Une scène",
        layout,
      })),
    ],
    ["a community picture", [{ t: "image", src: "/content/images/article-1.png", alt: "", layout: "full" }]],
    ["a button", [{ t: "button", label: "Postuler", url: "https://quorvel.fr/postuler" }]],
    [
      "players",
      [{ t: "players", players: [player, { uuid: "5b2e8c71d4a64b398f102c7e9d3a6f58", username: "Lunaria", label: "", badge: null }] }],
    ],
    ["an episode", [{ t: "episode", number: 4 } as Block]],
  ])("%s", (_name, blocks) => {
    expect(through_editor(blocks)).toEqual(blocks);
  });
});

describe("what saving changes", () => {
  it.each<[string, Block[], Block[]]>([
    ["nothing gives one empty paragraph, saved as nothing", [], []],
    ["an empty paragraph and an empty quote are dropped", [p(), { t: "quote", children: [] }, p(text("x"))], [p(text("x"))]],
    [
      "a heading of another level becomes a section title",
      [{ t: "heading", level: 5, children: [text("A")] }],
      [{ t: "heading", level: 2, children: [text("A")] }],
    ],
    [
      "an unknown picture layout is saved as full",
      [{ t: "image", src: "https://a.fr/b.png", alt: "", layout: "diagonal" }],
      [{ t: "image", src: "https://a.fr/b.png", alt: "", layout: "full" }],
    ],
    ["a finale keeps only its number", [{ t: "episode", number: 6, kind: "finale" } as Block], [{ t: "episode", number: 6 } as Block]],
    ["an unknown block is skipped", [{ t: "mystery" }, p(text("x"))], [p(text("x"))]],
    [
      "a link to a script keeps only its text",
      [p({ t: "link", href: "javascript:alert(1)", children: [text("clic")] })],
      [p(text("clic"))],
    ],
    [
      "a button to a script loses its address",
      [{ t: "button", label: "Go", url: "javascript:alert(1)" }],
      [{ t: "button", label: "Go", url: "" }],
    ],
    [
      "a picture elsewhere than the web or the community loses its address",
      [{ t: "image", src: "file:///etc/passwd", alt: "", layout: "full" }],
      [{ t: "image", src: "", alt: "", layout: "full" }],
    ],
  ])("%s", (_name, blocks, saved) => {
    expect(through_editor(blocks)).toEqual(saved);
  });

  it("flattens a list item of two paragraphs and a nested list into one run", () => {
    const doc: DocNode = {
      type: "doc",
      content: [
        {
          type: "bulletList",
          content: [
            {
              type: "listItem",
              content: [
                { type: "paragraph", content: [{ type: "text", text: "un" }] },
                { type: "paragraph", content: [{ type: "text", text: "deux" }] },
                {
                  type: "bulletList",
                  content: [{ type: "listItem", content: [{ type: "paragraph", content: [{ type: "text", text: "trois" }] }] }],
                },
              ],
            },
          ],
        },
      ],
    };
    expect(doc_to_blocks(doc)).toEqual([
      { t: "list", ordered: false, items: [[text("un"), { t: "br" }, text("deux"), { t: "br" }, text("trois")]] },
    ]);
  });

  it("gives each text its marks from the outside in, and a code text only its code mark", () => {
    const doc = blocks_to_doc([
      p({ t: "link", href: "https://a.fr", children: [{ t: "strong", children: [text("x"), { t: "code", text: "y" }] }] }),
    ]);
    expect(doc.content?.[0].content).toEqual([
      { type: "text", text: "x", marks: [{ type: "link", attrs: { href: "https://a.fr" } }, { type: "bold" }] },
      { type: "text", text: "y", marks: [{ type: "code" }] },
    ]);
  });
});
