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

// The parent's width less its padding and borders, to the fraction of a pixel.
function content_width(parent: HTMLElement): number {
  const style = getComputedStyle(parent);
  const sides = ["paddingLeft", "paddingRight", "borderLeftWidth", "borderRightWidth"] as const;
  return sides.reduce((width, side) => width - (parseFloat(style[side]) || 0), parent.getBoundingClientRect().width);
}

// Text too long even at `min` is cut by the element's own style (an ellipsis).
export function fit_pixels(min: number, max: number): Attachment<HTMLElement> {
  return (node) =>
    keep_fitted(node, () => {
      const parent = node.parentElement;
      if (!parent) return;
      const available = content_width(parent);
      node.style.fontSize = `${max}px`;
      let size = pixel_fit_size(min, max, available, text_width(node));
      node.style.fontSize = `${size}px`;
      // A text's width does not follow its size exactly (letters are placed on whole pixels):
      // one size less until it fits.
      while (size > min && available > 0 && text_width(node) > available) node.style.fontSize = `${--size}px`;
    });
}

// Below the least size the text wraps as its own style says (a text field keeps its blanks).
function fit_rem_now(node: HTMLElement, min: number, max: number) {
  const root = root_font_size();
  node.style.whiteSpace = "nowrap";
  node.style.fontSize = `${max * root}px`;
  const fit = rem_fit_size(min, max, root, node.clientWidth, node.scrollWidth);
  node.style.fontSize = `${fit.size}px`;
  if (fit.wrap) node.style.whiteSpace = "";
}

export function fit_rem(min: number, max: number): Attachment<HTMLElement> {
  return (node) => {
    node.style.overflowX = "clip";
    return keep_fitted(node, () => fit_rem_now(node, min, max));
  };
}

// A text area fitted the same way, as tall as its lines once it wraps: nothing overflows it, and
// it clips nothing (a clipping text area stalls the web view's snapshots).
export function fit_rem_field(min: number, max: number): Attachment<HTMLTextAreaElement> {
  return (node) =>
    keep_fitted(node, () => {
      fit_rem_now(node, min, max);
      node.style.height = "auto";
      node.style.height = `${node.scrollHeight}px`;
    });
}
