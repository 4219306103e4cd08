// What the editor page sends when it saves: the title, the cover, the body's blocks and the home
// card's settings.
import type { ArticleContent, Block, FeedApplications, FeedButton, Inline } from "../bridge/records/portal";
import { normalize_web_address } from "./addresses";

export interface CardSettings {
  label: string;
  url: string;
  applications_shown: boolean;
  applications_open: boolean;
  deadline: string;
}

export const CARD_BUTTON_ERROR = "Le bouton de la carte a besoin d’un texte et d’une adresse web valide.";

// The card's button: null when both fields are empty; undefined when only one is usable.
export function card_button(card: CardSettings): FeedButton | null | undefined {
  if (card.label === "" && card.url === "") return null;
  const label = card.label.trim();
  const url = normalize_web_address(card.url);
  return label && url ? { label, url } : undefined;
}

export function card_applications(card: CardSettings): FeedApplications | null {
  if (!card.applications_shown) return null;
  return { open: card.applications_open, deadline: card.applications_open && card.deadline ? card.deadline : null };
}

export function article_body(
  title: string,
  image: string | null,
  blocks: Block[],
  button: FeedButton | null,
  card: CardSettings,
): ArticleContent {
  const applications = card_applications(card);
  return {
    title: title.trim(),
    image,
    blocks,
    card: button === null && applications === null ? null : { button, applications },
  };
}

function plain_text(run: readonly Inline[] | undefined): string {
  return (run ?? []).map((node) => (node.t === "br" ? " " : node.text !== undefined ? node.text : plain_text(node.children))).join("");
}

const CARD_TEXT_LENGTH = 180;

// The home card's text: the first paragraph's words, cut after 180 characters.
export function card_text(blocks: readonly Block[]): string | null {
  const first = blocks.find((block) => block.t === "paragraph");
  if (!first) return null;
  const text = plain_text(first.children).trim();
  if (text === "") return null;
  return text.length > CARD_TEXT_LENGTH ? `${text.slice(0, CARD_TEXT_LENGTH).trimEnd()}…` : text;
}
