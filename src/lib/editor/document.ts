// Conversions between an article's blocks and the editor's document, in the editor's JSON form.
import type { Block, Inline, PlayerEntry } from "../bridge/records/portal";
import { is_safe_link, is_safe_picture } from "./addresses";

export interface DocMark {
  type: string;
  attrs?: Record<string, unknown>;
}

export interface DocNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  marks?: DocMark[];
  text?: string;
}

export const IMAGE_LAYOUTS = ["full", "center", "left", "right", "portrait"] as const;

// ---- blocks to document ----

function inline_to_doc(run: readonly Inline[] | undefined, marks: DocMark[], out: DocNode[]): DocNode[] {
  for (const node of run ?? []) {
    if (node.t === "text" || node.t === "code") {
      if (!node.text) continue;
      const own = node.t === "code" ? [{ type: "code" }] : marks;
      out.push(own.length ? { type: "text", text: node.text, marks: own } : { type: "text", text: node.text });
    } else if (node.t === "br") {
      out.push({ type: "hardBreak" });
    } else if (node.t === "strong") {
      inline_to_doc(node.children, [...marks, { type: "bold" }], out);
    } else if (node.t === "em") {
      inline_to_doc(node.children, [...marks, { type: "italic" }], out);
    } else if (node.t === "link") {
      inline_to_doc(node.children, [...marks, { type: "link", attrs: { href: node.href ?? "" } }], out);
    }
  }
  return out;
}

function text_block(type: string, run: readonly Inline[] | undefined, attrs?: Record<string, unknown>): DocNode {
  const content = inline_to_doc(run, [], []);
  const node: DocNode = attrs ? { type, attrs } : { type };
  if (content.length) node.content = content;
  return node;
}

function block_to_doc(block: Block): DocNode | null {
  switch (block.t) {
    case "paragraph":
      return text_block("paragraph", block.children);
    case "heading":
      return text_block("heading", block.children, { level: block.level === 3 ? 3 : 2 });
    case "list":
      return {
        type: block.ordered === true ? "orderedList" : "bulletList",
        content: (block.items ?? []).map((item) => ({ type: "listItem", content: [text_block("paragraph", item)] })),
      };
    case "quote":
      return { type: "blockquote", content: [text_block("paragraph", block.children)] };
    case "rule":
      return { type: "horizontalRule" };
    case "image":
      return { type: "articleImage", attrs: { src: block.src ?? "", alt: block.alt ?? "", layout: block.layout || "full" } };
    case "button":
      return { type: "articleButton", attrs: { label: block.label ?? "", url: block.url ?? "" } };
    case "players":
      return { type: "articlePlayers", attrs: { players: block.players ?? [] } };
    case "episode": {
      const episode = block as Block & { number?: unknown; kind?: unknown };
      return { type: "seasonEpisode", attrs: { number: episode.number ?? 0, kind: episode.kind ?? "" } };
    }
    default:
      return null;
  }
}

export function blocks_to_doc(blocks: readonly Block[]): DocNode {
  const content = blocks.map(block_to_doc).filter((node) => node !== null);
  return { type: "doc", content: content.length ? content : [{ type: "paragraph" }] };
}

// ---- document to blocks ----

function has_mark(node: DocNode, type: string): DocMark | undefined {
  return node.marks?.find((mark) => mark.type === type);
}

function text_to_inline(node: DocNode): Inline {
  let inline: Inline = { t: has_mark(node, "code") ? "code" : "text", text: node.text ?? "" };
  if (has_mark(node, "bold")) inline = { t: "strong", children: [inline] };
  if (has_mark(node, "italic")) inline = { t: "em", children: [inline] };
  const link = has_mark(node, "link");
  if (link) {
    const href = typeof link.attrs?.href === "string" ? link.attrs.href : "";
    // A link to anything but a web page keeps its text and loses its address.
    if (is_safe_link(href)) inline = { t: "link", href, children: [inline] };
  }
  return inline;
}

function inline_run(node: DocNode): Inline[] {
  const run: Inline[] = [];
  for (const child of node.content ?? []) {
    if (child.type === "hardBreak") run.push({ t: "br" });
    else if (child.type === "text" && child.text) run.push(text_to_inline(child));
  }
  return run;
}

// A list item or a quote is saved as one run: its paragraphs and what it nests (lists, quotes),
// flattened in order and joined with line breaks.
function flat_run(node: DocNode): Inline[] {
  const parts = (node.content ?? [])
    .map((child) => (child.type === "paragraph" ? inline_run(child) : flat_run(child)))
    .filter((part) => part.length > 0);
  return parts.flatMap((part, index): Inline[] => (index === 0 ? part : [{ t: "br" }, ...part]));
}

function text_of(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function node_to_block(node: DocNode): Block | null {
  const attrs = node.attrs ?? {};
  switch (node.type) {
    case "paragraph": {
      const children = inline_run(node);
      return children.length ? { t: "paragraph", children } : null;
    }
    case "heading":
      return { t: "heading", level: attrs.level === 3 ? 3 : 2, children: inline_run(node) };
    case "bulletList":
    case "orderedList":
      return { t: "list", ordered: node.type === "orderedList", items: (node.content ?? []).map(flat_run) };
    case "blockquote": {
      const children = flat_run(node);
      return children.length ? { t: "quote", children } : null;
    }
    case "horizontalRule":
      return { t: "rule" };
    case "articleImage": {
      const src = text_of(attrs.src);
      const layout = text_of(attrs.layout);
      return {
        t: "image",
        src: is_safe_picture(src) ? src : "",
        alt: text_of(attrs.alt),
        layout: (IMAGE_LAYOUTS as readonly string[]).includes(layout) && layout !== "full" ? layout : "full",
      };
    }
    case "articleButton": {
      const url = text_of(attrs.url);
      return { t: "button", label: text_of(attrs.label), url: is_safe_link(url) ? url : "" };
    }
    case "articlePlayers":
      return { t: "players", players: Array.isArray(attrs.players) ? (attrs.players as PlayerEntry[]) : [] };
    case "seasonEpisode":
      return { t: "episode", number: Number(attrs.number) } as Block;
    default:
      return null;
  }
}

export function doc_to_blocks(doc: DocNode): Block[] {
  return (doc.content ?? []).map(node_to_block).filter((block) => block !== null);
}
