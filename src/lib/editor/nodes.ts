// The editor's four custom blocks: pictures, buttons, player rows and episode sheets. Each is an
// atom whose attributes are what the article saves; its view inside the editor only shows them.
import { mergeAttributes, Node } from "@tiptap/core";
import type { PlayerEntry } from "../bridge/records/portal";
import { bust_url } from "../skins";
import { is_safe_link, is_safe_picture } from "./addresses";

type Attrs = Record<string, unknown>;

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// A player entry as the editor keeps it; anything else in a pasted block is dropped.
export function clean_players(value: unknown): PlayerEntry[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter(
      (entry: unknown): entry is Attrs => typeof entry === "object" && entry !== null && "uuid" in entry && typeof entry.uuid === "string",
    )
    .map((entry) => ({
      uuid: entry.uuid as string,
      username: text(entry.username),
      label: text(entry.label),
      badge: typeof entry.badge === "string" ? entry.badge : null,
    }));
}

// Attributes read from pasted or dropped HTML, checked as everything else that comes from outside.
const CLEANERS: Record<string, (attrs: Attrs) => Attrs> = {
  articleImage: (attrs) => ({
    src: is_safe_picture(text(attrs.src)) ? text(attrs.src) : "",
    alt: text(attrs.alt),
    layout: text(attrs.layout) || "full",
  }),
  articleButton: (attrs) => ({ label: text(attrs.label), url: is_safe_link(text(attrs.url)) ? text(attrs.url) : "" }),
  articlePlayers: (attrs) => ({ players: clean_players(attrs.players) }),
  seasonEpisode: (attrs) => ({ number: Number(attrs.number) || 0, kind: text(attrs.kind) }),
};

// The attributes of a custom block's HTML form, or false when the element is not one.
export function read_block_html(name: string, element: HTMLElement): Attrs | false {
  const raw = element.getAttribute("data-attrs");
  let attrs: unknown = {};
  if (raw !== null) {
    try {
      attrs = JSON.parse(raw);
    } catch {
      return false;
    }
  }
  if (typeof attrs !== "object" || attrs === null || Array.isArray(attrs)) return false;
  return CLEANERS[name](attrs as Attrs);
}

function element(tag: string, klass: string, content?: string): HTMLElement {
  const made = document.createElement(tag);
  made.className = klass;
  if (content !== undefined) made.textContent = content;
  return made;
}

const VIEWS: Record<string, (attrs: Attrs) => HTMLElement[]> = {
  articleImage(attrs) {
    const box = element("figure", "qv-img-box");
    box.dataset.layout = text(attrs.layout) || "full";
    const picture = document.createElement("img");
    picture.src = text(attrs.src);
    picture.alt = text(attrs.alt);
    box.append(picture);
    return [box];
  },
  articleButton(attrs) {
    const row = element("div", "qv-button-row");
    row.append(element("span", "qv-button btn btn-outline btn-lg", text(attrs.label)));
    row.append(element("span", "qv-hint", text(attrs.url)));
    return [row];
  },
  articlePlayers(attrs) {
    const row = element("div", "qv-players");
    for (const player of clean_players(attrs.players)) {
      const card = element("div", "qv-player");
      const bust = document.createElement("img");
      bust.className = "qv-player-bust";
      bust.src = bust_url(player.uuid, 128);
      bust.alt = "";
      bust.onerror = () => bust.remove();
      card.append(bust, element("span", "qv-player-name", player.username || "Joueur inconnu"));
      if (player.label) card.append(element("span", "qv-player-label", player.label));
      if (player.badge) card.append(element("span", "qv-player-badge", player.badge));
      row.append(card);
    }
    return [row];
  },
  seasonEpisode(attrs) {
    const sheet = element("div", "qv-episode");
    const title = element("strong", "", attrs.kind === "finale" ? "Finale" : `Épisode ${Number(attrs.number) || 0}`);
    sheet.append(title, element("span", "qv-hint", "Fiche générée à partir de la partie (non modifiable)"));
    return [sheet];
  },
};

function custom_block(name: string, defaults: Attrs) {
  return Node.create({
    name,
    group: "block",
    atom: true,
    selectable: true,
    draggable: true,
    addAttributes() {
      // Read and written as one JSON attribute, never from the element's own attributes.
      return Object.fromEntries(
        Object.entries(defaults).map(([key, value]) => [key, { default: value, parseHTML: () => null, renderHTML: () => ({}) }]),
      );
    },
    parseHTML() {
      return [{ tag: `div[data-qv-node="${name}"]`, getAttrs: (dom) => read_block_html(name, dom) }];
    },
    renderHTML({ node, HTMLAttributes }) {
      return ["div", mergeAttributes(HTMLAttributes, { "data-qv-node": name, "data-attrs": JSON.stringify(node.attrs) })];
    },
    addNodeView() {
      return ({ node }) => {
        const dom = element("div", `qv-block qv-block-${name}`);
        dom.append(...VIEWS[name](node.attrs));
        return {
          dom,
          update(updated) {
            if (updated.type.name !== name) return false;
            dom.replaceChildren(...VIEWS[name](updated.attrs));
            return true;
          },
        };
      };
    },
  });
}

export const ArticleImage = custom_block("articleImage", { src: "", alt: "", layout: "full" });
export const ArticleButton = custom_block("articleButton", { label: "", url: "" });
export const ArticlePlayers = custom_block("articlePlayers", { players: [] });
export const SeasonEpisode = custom_block("seasonEpisode", { number: 0, kind: "" });

export const CUSTOM_BLOCKS = [ArticleImage, ArticleButton, ArticlePlayers, SeasonEpisode];
