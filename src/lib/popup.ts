// What every pop-up opened from a page (a list, a calendar, a menu) shares: it lies above the
// whole page, whatever stacking its opener stands in (a sticky bar, a side panel), above the
// update card and the toasts; it holds the focus while it is open and gives it back to its opener
// when it closes. Where it stands is placement.ts's work.
import { place_beside } from "./placement";

// An attachment: `node` goes to the window's top layer while it is in the page. Positioned
// `fixed`, its place is then measured from the window, whatever its ancestors are. A web view
// without a top layer leaves it in the page's stacking.
export function in_top_layer(node: HTMLElement): void {
  if (typeof node.showPopover !== "function") return;
  node.popover = "manual";
  node.showPopover();
}

const CONTROLS = "button:not(:disabled), input:not(:disabled), [tabindex]:not([tabindex='-1'])";

// An attachment for an open pop-up: the focus goes into it, to what `first` picks, else its first
// control, else the pop-up itself; when it closes, a focus still inside it or fallen to the page's
// body goes back to `opener`. A focus that left for another control stays there. The window is
// never scrolled for it.
export function popup_focus(opener: () => HTMLElement | null | undefined, first?: (popup: HTMLElement) => HTMLElement | null) {
  return (node: HTMLElement) => {
    const target = first?.(node) ?? node.querySelector<HTMLElement>(CONTROLS) ?? node;
    target.focus({ preventScroll: true });
    return () => {
      const active = document.activeElement;
      if (active === null || active === document.body || node.contains(active)) opener()?.focus({ preventScroll: true });
    };
  };
}

// An attachment that keeps `node`, a fixed pop-up, beside what `anchor` gives (place_beside:
// below it, or above it when `wanted` pixels do not remain below and more are above, inside the
// window, scrolling inside itself when the window leaves it less), and places it again whenever
// an area of the page scrolls or the window changes size. Without `wanted`, it wants its own
// height. With `match_width`, it is as wide as its anchor.
export function beside(anchor: () => Element | null | undefined, { gap, wanted, match_width = false }: Beside) {
  return (node: HTMLElement) => {
    const place = () => {
      const box = anchor()?.getBoundingClientRect();
      if (!box) return;
      if (match_width) node.style.width = `${box.width}px`;
      const popup = { width: match_width ? box.width : node.offsetWidth, wanted: wanted ?? node.scrollHeight + gap };
      const spot = place_beside(box, popup, { width: window.innerWidth, height: window.innerHeight }, gap);
      node.style.left = `${spot.left}px`;
      node.style.top = spot.top === undefined ? "" : `${spot.top}px`;
      node.style.bottom = spot.bottom === undefined ? "" : `${spot.bottom}px`;
      node.style.maxHeight = `${spot.max_height}px`;
    };
    place();
    window.addEventListener("scroll", place, { capture: true, passive: true });
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("scroll", place, { capture: true });
      window.removeEventListener("resize", place);
    };
  };
}

interface Beside {
  gap: number;
  wanted?: number;
  match_width?: boolean;
}
