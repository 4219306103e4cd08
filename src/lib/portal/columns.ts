// Card grids whose columns keep between a least and a most width: as many columns as fit.
import type { Attachment } from "svelte/attachments";

export const CARD_GAP = 16;

export function fill_count(width: number, least: number, gap = CARD_GAP): number {
  return Math.max(1, Math.floor((width + gap) / (least + gap)));
}

// Reports the element's width as it changes. The report comes in the next frame: content moved
// while the resize is being delivered would resize the element again within the same delivery.
export function watch_width(report: (width: number) => void): Attachment<HTMLElement> {
  return (node) => {
    if (typeof ResizeObserver !== "function") return;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => report(node.clientWidth));
    });
    observer.observe(node);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  };
}
