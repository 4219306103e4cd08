import { describe, expect, it } from "vitest";
import type { Block, Inline } from "../bridge/records/portal";
import { markdownInline, markdownToBlocks } from "./markdown";

const text = (value: string): Inline => ({ t: "text", text: value });
const run = (value: string) => [text(value)];

describe("markdown_to_blocks", () => {
  it.each<[string, string, Block[] | null]>([
    [
      "a heading and a bulleted list",
      "## Le programme\n- une soirée\n- une finale",
      [
        { t: "heading", level: 2, children: run("Le programme") },
        { t: "list", ordered: false, items: [run("une soirée"), run("une finale")] },
      ],
    ],
    [
      "heading levels: one or two signs for a section, more for a subtitle",
      "# A\n### B\n###### C",
      [
        { t: "heading", level: 2, children: run("A") },
        { t: "heading", level: 3, children: run("B") },
        { t: "heading", level: 3, children: run("C") },
      ],
    ],
    [
      "a numbered line then a dashed one make two lists",
      "1. un\n- deux",
      [
        { t: "list", ordered: true, items: [run("un")] },
        { t: "list", ordered: false, items: [run("deux")] },
      ],
    ],
    [
      "numbered items with either sign, and every bullet sign",
      "1) a\n2. b\n\n* c\n+ d",
      [
        { t: "list", ordered: true, items: [run("a"), run("b")] },
        { t: "list", ordered: false, items: [run("c"), run("d")] },
      ],
    ],
    [
      "rules of every sign between paragraphs, lines joined with a blank",
      "un\ndeux\n---\ntrois\r\n***\r___\nquatre",
      [
        { t: "paragraph", children: run("un deux") },
        { t: "rule" },
        { t: "paragraph", children: run("trois") },
        { t: "rule" },
        { t: "rule" },
        { t: "paragraph", children: run("quatre") },
      ],
    ],
    [
      "quote lines join; a paragraph line after them starts a paragraph",
      "> Je n'ai\n>jamais douté\nfin",
      [
        { t: "quote", children: run("Je n'ai jamais douté") },
        { t: "paragraph", children: run("fin") },
      ],
    ],
    [
      "a list item after a paragraph line ends the paragraph",
      "intro\n- point",
      [
        { t: "paragraph", children: run("intro") },
        { t: "list", ordered: false, items: [run("point")] },
      ],
    ],
    ["lines without a block sign paste as plain text", "une ligne\n\n**gras** et [lien](https://a.fr)", null],
    ["a hash without a blank is no heading", "#hashtag", null],
  ])("%s", (_name, pasted, blocks) => {
    expect(markdownToBlocks(pasted)).toEqual(blocks);
  });
});

describe("markdown_inline", () => {
  it.each<[string, string, Inline[]]>([
    ["plain text", "rien", run("rien")],
    [
      "bold, italic and code in a sentence",
      "du **gras**, de l'*italique* et `/replay`",
      [
        text("du "),
        { t: "strong", children: run("gras") },
        text(", de l'"),
        { t: "em", children: run("italique") },
        text(" et "),
        { t: "code", text: "/replay" },
      ],
    ],
    ["italic inside bold", "**a *b* c**", [{ t: "strong", children: [text("a "), { t: "em", children: run("b") }, text(" c")] }]],
    ["the shortest match wins", "**a *b***", [{ t: "strong", children: run("a *b") }, text("*")]],
    ["code keeps its signs", "`**x**`", [{ t: "code", text: "**x**" }]],
    [
      "a web link with a bold label",
      "voir [le **site**](https://quorvel.fr/a?b=1) !",
      [
        text("voir "),
        { t: "link", href: "https://quorvel.fr/a?b=1", children: [text("le "), { t: "strong", children: run("site") }] },
        text(" !"),
      ],
    ],
    ["an http link", "[x](http://a.fr)", [{ t: "link", href: "http://a.fr", children: run("x") }]],
    ["a link of another scheme stays text", "[x](javascript:alert(1))", run("[x](javascript:alert(1))")],
    ["a relative link stays text", "[x](/chemin)", run("[x](/chemin)")],
    ["an address with a blank is no link", "[x](https://a .fr)", run("[x](https://a .fr)")],
  ])("%s", (_name, typed, inline) => {
    expect(markdownInline(typed)).toEqual(inline);
  });
});
