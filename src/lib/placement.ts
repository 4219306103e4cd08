// Where floating panels stand next to the element they belong to, in window pixels.

export interface Anchor {
  top: number;
  bottom: number;
  left: number;
}

export type VerticalPlace = { top: number; bottom?: undefined } | { bottom: number; top?: undefined };

const TOOLTIP_WIDTH = 288;
const TOOLTIP_GAP = 6;
const TOOLTIP_ROOM = 140;
const EDGE = 8;

export function place_tooltip(anchor: Anchor, width: number, height: number): VerticalPlace & { left: number } {
  const left = Math.max(EDGE, Math.min(anchor.left, width - TOOLTIP_WIDTH - EDGE));
  const below = height - anchor.bottom;
  const above = anchor.top;
  if (below > TOOLTIP_ROOM || above < TOOLTIP_ROOM) return { left, top: anchor.bottom + TOOLTIP_GAP };
  return { left, bottom: height - anchor.top + TOOLTIP_GAP };
}

const LIST_GAP = 4;
const LIST_MARGIN = 12;
const LIST_MIN = 120;
const LIST_MAX = 256;

export function place_list(
  anchor: Anchor,
  height: number,
  option_count: number,
): VerticalPlace & { upward: boolean; max_height: number } {
  const below = height - anchor.bottom;
  const above = anchor.top;
  const wanted = Math.min(280, 40 * option_count + 16);
  const upward = below < wanted && above > below;
  const room = upward ? above : below;
  const max_height = Math.min(LIST_MAX, Math.max(LIST_MIN, room - LIST_MARGIN));
  return upward
    ? { upward, bottom: height - anchor.top + LIST_GAP, max_height }
    : { upward, top: anchor.bottom + LIST_GAP, max_height };
}

// Type-ahead: the next label after the active one that begins with the letter, else the first.
export function next_match(labels: string[], active: number, key: string): number {
  const letter = key.toLocaleLowerCase("fr");
  const starts = (index: number) => labels[index].toLocaleLowerCase("fr").startsWith(letter);
  for (let index = active + 1; index < labels.length; index++) if (starts(index)) return index;
  for (let index = 0; index < labels.length; index++) if (starts(index)) return index;
  return active;
}

const TOOLBAR_SIDE_ROOM = 190;
const TOOLBAR_GAP = 10;
const TOOLBAR_HIGHEST = 130;

// The editor's floating toolbars: centred over the selection, kept off the window's sides and
// under the page's top bar. `top` is where the toolbar's bottom edge stands.
export function place_toolbar(selection: { left: number; right: number; top: number }, width: number): { left: number; top: number } {
  const middle = (selection.left + selection.right) / 2;
  return {
    left: Math.max(TOOLBAR_SIDE_ROOM, Math.min(middle, width - TOOLBAR_SIDE_ROOM)),
    top: Math.max(TOOLBAR_HIGHEST, selection.top - TOOLBAR_GAP),
  };
}
