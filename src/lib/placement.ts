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

// The side of `anchor` where a pop-up opens, `gap` pixels away: below, unless less than `wanted`
// pixels remain there and more are above. `room` is the window's height on that side.
function open_side(
  anchor: Pick<Anchor, "top" | "bottom">,
  height: number,
  wanted: number,
  gap: number,
): VerticalPlace & { upward: boolean; room: number } {
  const below = height - anchor.bottom;
  const above = anchor.top;
  const upward = below < wanted && above > below;
  return upward ? { upward, bottom: height - anchor.top + gap, room: above } : { upward, top: anchor.bottom + gap, room: below };
}

const LIST_GAP = 4;
const LIST_MARGIN = 12;
const LIST_MIN = 120;
const LIST_MAX = 256;

export function place_list(anchor: Anchor, height: number, option_count: number): VerticalPlace & { upward: boolean; max_height: number } {
  const { room, ...side } = open_side(anchor, height, Math.min(280, 40 * option_count + 16), LIST_GAP);
  return { ...side, max_height: Math.min(LIST_MAX, Math.max(LIST_MIN, room - LIST_MARGIN)) };
}

// A pop-up opened `gap` pixels from `anchor`, on the side with `wanted` pixels of room, else on
// the larger side; `max_height` is what the window leaves it there, beyond which it scrolls
// inside itself. An anchor outside the window (the window made shorter, or the page scrolled,
// under an open pop-up) counts as lying on the window's nearest edge: the pop-up stays whole
// inside the window.
export function place_popup(
  anchor: Pick<Anchor, "top" | "bottom">,
  height: number,
  wanted: number,
  gap: number,
): VerticalPlace & { upward: boolean; max_height: number } {
  const in_window = (y: number) => Math.min(Math.max(y, 0), height);
  const { room, ...side } = open_side({ top: in_window(anchor.top), bottom: in_window(anchor.bottom) }, height, wanted, gap);
  return { ...side, max_height: Math.max(0, room - gap - EDGE) };
}

// A pop-up's left edge at `left`, kept inside the window.
function keep_inside(left: number, popup_width: number, width: number): number {
  return Math.max(EDGE, Math.min(left, width - popup_width - EDGE));
}

// A pop-up `width` pixels wide opened from `anchor` in a window of `view`'s size: below it or
// above it as place_popup says, its left edge at the anchor's and kept inside the window.
export function place_beside(
  anchor: Anchor,
  popup: { width: number; wanted: number },
  view: { width: number; height: number },
  gap: number,
): VerticalPlace & { upward: boolean; max_height: number; left: number } {
  return { ...place_popup(anchor, view.height, popup.wanted, gap), left: keep_inside(anchor.left, popup.width, view.width) };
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
// under the page's top bar, and wholly inside `area` (the page's main area, beside the
// sidebar). `left` is the toolbar's middle and `top` where its bottom edge stands.
export function place_toolbar(
  selection: { left: number; right: number; top: number },
  toolbar_width: number,
  area: { left: number; right: number },
  width: number,
): { left: number; top: number } {
  const half = toolbar_width / 2;
  const least = Math.max(TOOLBAR_SIDE_ROOM, area.left + half + EDGE);
  const most = Math.min(width - TOOLBAR_SIDE_ROOM, area.right - half - EDGE);
  const middle = (selection.left + selection.right) / 2;
  return {
    left: least <= most ? Math.max(least, Math.min(middle, most)) : (area.left + area.right) / 2,
    top: Math.max(TOOLBAR_HIGHEST, selection.top - TOOLBAR_GAP),
  };
}
