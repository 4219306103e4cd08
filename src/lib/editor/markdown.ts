// Plain text pasted into the editor, read as Markdown when it holds at least one heading, rule,
// list item or quote line.
import type { Block, Inline } from "../bridge/records/portal";

const HEADING = /^(#{1,6})\s+(.+)$/;
const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const LIST_ITEM = /^(?:([-*+])|\d+[.)])\s+(.+)$/;
const QUOTE = /^>\s?(.*)$/;
// Bold, italic, code or a web link, whichever comes first; at one place, in that order.
const INLINE = /\*\*(.+?)\*\*|\*(.+?)\*|`(.+?)`|\[(.+?)\]\((https?:\/\/[^)\s]+)\)/;

export function markdownInline(text: string): Inline[] {
  const run: Inline[] = [];
  let rest = text;
  for (let found = INLINE.exec(rest); found; found = INLINE.exec(rest)) {
    if (found.index > 0) run.push({ t: "text", text: rest.slice(0, found.index) });
    const [whole, bold, italic, code, label, href] = found;
    if (bold !== undefined) run.push({ t: "strong", children: markdownInline(bold) });
    else if (italic !== undefined) run.push({ t: "em", children: markdownInline(italic) });
    else if (code !== undefined) run.push({ t: "code", text: code });
    else run.push({ t: "link", href, children: markdownInline(label) });
    rest = rest.slice(found.index + whole.length);
  }
  if (rest) run.push({ t: "text", text: rest });
  return run;
}

// Null when the text has no Markdown sign of a block: the paste then goes on as plain text.
export function markdownToBlocks(text: string): Block[] | null {
  const blocks: Block[] = [];
  let paragraph: string[] = [];
  let list: { ordered: boolean; items: string[] } | null = null;
  let quote: string[] = [];
  let marked = false;

  function flush() {
    if (paragraph.length) blocks.push({ t: "paragraph", children: markdownInline(paragraph.join(" ")) });
    if (list) blocks.push({ t: "list", ordered: list.ordered, items: list.items.map(markdownInline) });
    if (quote.length) blocks.push({ t: "quote", children: markdownInline(quote.join(" ")) });
    paragraph = [];
    list = null;
    quote = [];
  }

  for (const raw of text.replace(/\r\n?/g, "\n").split("\n")) {
    const line = raw.trim();
    let found: RegExpExecArray | null;
    if (line === "") {
      flush();
    } else if ((found = HEADING.exec(line))) {
      marked = true;
      flush();
      blocks.push({ t: "heading", level: found[1].length <= 2 ? 2 : 3, children: markdownInline(found[2].trim()) });
    } else if (RULE.test(line)) {
      marked = true;
      flush();
      blocks.push({ t: "rule" });
    } else if ((found = LIST_ITEM.exec(line))) {
      marked = true;
      const ordered = found[1] === undefined;
      if ((list && list.ordered !== ordered) || paragraph.length || quote.length) flush();
      list ??= { ordered, items: [] };
      list.items.push(found[2]);
    } else if ((found = QUOTE.exec(line))) {
      marked = true;
      if (paragraph.length || list) flush();
      quote.push(found[1]);
    } else {
      if (list || quote.length) flush();
      paragraph.push(line);
    }
  }
  flush();
  return marked ? blocks : null;
}
