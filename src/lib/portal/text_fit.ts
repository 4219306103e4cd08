// Text that shrinks to stay on one line: the hero's texts and the record page's name fit in pixels
// (pixel fit), card and article titles in rem so that they follow the root font size (rem fit).
import type { Attachment } from "svelte/attachments";

// The font size, in pixels, that lets text `full` pixels wide at `max` fit into `available`.
export function pixel_fit_size(min: number, max: number, available: number, full: number): number {
  if (full > available && available > 0) return Math.max(min, Math.floor((max * available) / full));
  return max;
}

// Sizes in rem; `root` is the root font size in pixels. Below the minimum the text may wrap again.
export function rem_fit_size(min: number, max: number, root: number, visible: number, full: number): { size: number; wrap: boolean } {
  if (full > visible && visible > 0) {
    const fitted = Math.floor((max * root * visible) / full);
    const least = min * root;
    return { size: Math.max(fitted, least), wrap: fitted < least };
  }
  return { size: max * root, wrap: false };
}

function root_font_size(): number {
  return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

// Runs `fit` now, whenever the parent changes width or the text changes (typed into a field, or
// set as the element's content), and once the web fonts have loaded; stops when the element goes. A new size is set in the next frame: set while the
// resize is being reported, it would change the parent's height within the same report.
function keep_fitted(node: HTMLElement, fit: () => void): () => void {
  let live = true;
  let frame = 0;
  fit();
  const parent = node.parentElement;
  let width = parent?.clientWidth;
  const resized =
    typeof ResizeObserver === "function" && parent
      ? new ResizeObserver(() => {
          if (parent.clientWidth === width) return;
          width = parent.clientWidth;
          cancelAnimationFrame(frame);
          frame = requestAnimationFrame(fit);
        })
      : null;
  if (resized && parent) resized.observe(parent);
  const changed = new MutationObserver(() => fit());
  changed.observe(node, { childList: true, characterData: true, subtree: true });
  node.addEventListener("input", fit);
  void document.fonts?.ready.then(() => {
    if (live) fit();
  });
  return () => {
    live = false;
    cancelAnimationFrame(frame);
    resized?.disconnect();
    changed.disconnect();
    node.removeEventListener("input", fit);
  };
}

// The width of the element's text to the fraction of a pixel, drawn whole: scrollWidth is rounded,
// and a text half a pixel wider than its box loses the end of its last letter.
function text_width(node: HTMLElement): number {
  const range = document.createRange();
  range.selectNodeContents(node);
  node.style.textOverflow = "clip";
  const width = typeof range.getBoundingClientRect === "function" ? range.getBoundingClientRect().width : 0;
  node.style.textOverflow = "";
  return Math.max(width, node.scrollWidth > node.clientWidth ? node.scrollWidth : 0);
}

// The element's width less its padding and borders, to the fraction of a pixel.
function content_width(element: HTMLElement): number {
  const style = getComputedStyle(element);
  const sides = ["paddingLeft", "paddingRight", "borderLeftWidth", "borderRightWidth"] as const;
  return sides.reduce((width, side) => width - (parseFloat(style[side]) || 0), element.getBoundingClientRect().width);
}

// A text's width does not follow its size exactly: each letter is placed on a whole pixel, which
// over a title's thirty letters may add more than the last one's width. From the proportional
// estimate `size`, one pixel less until the text fits, down to `least`.
function shrink_until_fits(node: HTMLElement, size: number, least: number, fits: () => boolean): void {
  node.style.fontSize = `${size}px`;
  while (size > least && !fits()) {
    size = Math.max(least, size - 1);
    node.style.fontSize = `${size}px`;
  }
}

// Text too long even at `min` is cut by the element's own style (an ellipsis).
export function fit_pixels(min: number, max: number): Attachment<HTMLElement> {
  return (node) =>
    keep_fitted(node, () => {
      const parent = node.parentElement;
      if (!parent) return;
      const available = content_width(parent);
      node.style.fontSize = `${max}px`;
      const size = pixel_fit_size(min, max, available, text_width(node));
      shrink_until_fits(node, size, min, () => available <= 0 || text_width(node) <= available);
    });
}

// An element's visible width and the full width of its text on one line, in pixels.
type Measure = (node: HTMLElement) => { visible: number; full: number };

// Text is measured to the fraction of a pixel; a text field only offers whole pixels.
const measure_text: Measure = (node) => ({ visible: content_width(node), full: text_width(node) });
const measure_field: Measure = (node) => ({ visible: node.clientWidth, full: node.scrollWidth });

// Below the least size, or when the text is still too wide at it, the text wraps as its own style
// says (a text field keeps its blanks).
function fit_rem_now(node: HTMLElement, min: number, max: number, measure: Measure) {
  const root = root_font_size();
  node.style.whiteSpace = "nowrap";
  node.style.fontSize = `${max * root}px`;
  const { visible, full } = measure(node);
  const fit = rem_fit_size(min, max, root, visible, full);
  const fits = () => {
    const now = measure(node);
    return now.visible <= 0 || now.full <= now.visible;
  };
  shrink_until_fits(node, fit.size, min * root, fits);
  if (fit.wrap || !fits()) node.style.whiteSpace = "";
}

export function fit_rem(min: number, max: number): Attachment<HTMLElement> {
  return (node) => {
    node.style.overflowX = "clip";
    return keep_fitted(node, () => fit_rem_now(node, min, max, measure_text));
  };
}

// A text area fitted the same way, as tall as its lines once it wraps: nothing overflows it, and
// it clips nothing (a clipping text area stalls the web view's snapshots).
export function fit_rem_field(min: number, max: number): Attachment<HTMLTextAreaElement> {
  return (node) =>
    keep_fitted(node, () => {
      fit_rem_now(node, min, max, measure_field);
      node.style.height = "auto";
      node.style.height = `${node.scrollHeight}px`;
    });
}
