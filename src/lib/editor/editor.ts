// The article body's editor: the framework's text blocks and marks, the four custom blocks, the
// Markdown paste and the keys of the slash menu.
import { Editor, Extension } from "@tiptap/core";
import { Plugin } from "@tiptap/pm/state";
import StarterKit from "@tiptap/starter-kit";
import type { Block } from "../bridge/records/portal";
import { is_safe_link } from "./addresses";
import { blocks_to_doc, doc_to_blocks, type DocNode } from "./document";
import { markdownToBlocks } from "./markdown";
import { CUSTOM_BLOCKS } from "./nodes";

// Plain text with Markdown block signs becomes blocks; HTML and other text paste as usual.
export const MarkdownPaste = Extension.create({
  name: "markdownPaste",
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin({
        props: {
          handlePaste(_view, event) {
            const data = event.clipboardData;
            if (!data || data.types.includes("text/html")) return false;
            const blocks = markdownToBlocks(data.getData("text/plain"));
            if (!blocks) return false;
            editor.commands.insertContent(blocks_to_doc(blocks).content ?? []);
            return true;
          },
        },
      }),
    ];
  },
});

export interface BodyEditorOptions {
  element: HTMLElement;
  blocks: readonly Block[];
  // Keys while the slash menu shows items; true when the menu took the key.
  onMenuKey: (event: KeyboardEvent) => boolean;
  onUpdate: () => void;
  onChange: () => void;
  onFocusChange: (focused: boolean) => void;
}

export function create_body_editor(options: BodyEditorOptions): Editor {
  const editor = new Editor({
    element: options.element,
    extensions: [
      StarterKit.configure({
        heading: { levels: [2, 3] },
        codeBlock: false,
        strike: false,
        underline: false,
        link: {
          openOnClick: false,
          autolink: false,
          linkOnPaste: false,
          isAllowedUri: (url) => is_safe_link(url),
        },
      }),
      ...CUSTOM_BLOCKS,
      MarkdownPaste,
    ],
    content: blocks_to_doc(options.blocks),
    editorProps: {
      attributes: { class: "qv-prose", "aria-label": "Contenu de l'article", spellcheck: "true" },
      handleKeyDown: (_view, event) => options.onMenuKey(event),
    },
    onUpdate: () => options.onChange(),
    onTransaction: () => options.onUpdate(),
    onFocus: () => options.onFocusChange(true),
    onBlur: () => options.onFocusChange(false),
  });
  return editor;
}

export function editor_blocks(editor: Editor): Block[] {
  return doc_to_blocks(editor.getJSON() as DocNode);
}
