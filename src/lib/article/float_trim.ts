// Float trimming: a picture floating beside the text is shortened a little when its bottom would
// otherwise leave one short line of a following element squeezed beside it.
import type { Attachment } from "svelte/attachments";
import { FLOATING_LAYOUTS } from "./blocks";

export interface Follower {
  top: number;
  line_height: number;
  is_figure: boolean;
}

const TOLERANCE_LINES = 1.05;
const CLEARANCE = 18;
const LEAST_HEIGHT = 80;

// The picture's new height, or null to keep it. `bottom` is the figure's bottom edge (its bottom
// margin included); `followers` are the elements after it, from the second one on, measured when
// asked for.
export function trimmed_height(bottom: number, picture: number, followers: Iterable<Follower>): number | null {
  for (const follower of followers) {
    if (follower.is_figure || follower.top >= bottom) return null;
    const overhang = bottom - follower.top;
    if (Number.isFinite(follower.line_height) && overhang <= TOLERANCE_LINES * follower.line_height) {
      const height = picture - overhang - CLEARANCE;
      return height >= LEAST_HEIGHT ? height : null;
    }
  }
  return null;
}

function* followers_of(figure: Element): Generator<Follower> {
  for (let element = figure.nextElementSibling?.nextElementSibling; element; element = element.nextElementSibling) {
    yield {
      top: element.getBoundingClientRect().top,
      line_height: parseFloat(getComputedStyle(element).lineHeight),
      is_figure: element.tagName === "FIGURE",
    };
  }
}

export function trim_floats(column: HTMLElement): void {
  const figures = [...column.querySelectorAll<HTMLElement>("figure[data-layout]")].filter((figure) =>
    FLOATING_LAYOUTS.includes(figure.dataset.layout ?? ""),
  );
  const pictures = figures.map((figure) => figure.querySelector("img"));
  for (const picture of pictures) picture?.style.removeProperty("height");
  // Everything is measured before any height is set, so that one trim does not move the next.
  const kept: [HTMLImageElement, number][] = [];
  figures.forEach((figure, index) => {
    const picture = pictures[index];
    const style = getComputedStyle(figure);
    if (!picture || style.float === "none") return;
    const bottom = figure.getBoundingClientRect().bottom + (parseFloat(style.marginBottom) || 0);
    const height = trimmed_height(bottom, picture.getBoundingClientRect().height, followers_of(figure));
    if (height !== null) kept.push([picture, height]);
  });
  for (const [picture, height] of kept) picture.style.height = `${height}px`;
}

// Trims now, then again (at most once a frame) when the column changes size or content, when
// something inside it finishes loading, and once the web fonts are there.
export const float_trimming: Attachment<HTMLElement> = (column) => {
  let live = true;
  let frame = 0;
  const schedule = () => {
    if (frame || !live) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      if (live) trim_floats(column);
    });
  };
  trim_floats(column);
  const resized = typeof ResizeObserver === "function" ? new ResizeObserver(schedule) : null;
  resized?.observe(column);
  const changed = new MutationObserver(schedule);
  changed.observe(column, { childList: true, subtree: true, characterData: true });
  column.addEventListener("load", schedule, true);
  void document.fonts?.ready.then(schedule);
  return () => {
    live = false;
    cancelAnimationFrame(frame);
    resized?.disconnect();
    changed.disconnect();
    column.removeEventListener("load", schedule, true);
  };
};
