import { listen, type Unlisten } from "./bridge";
import { post } from "./transport";

export async function app_version(): Promise<string> {
  return String(await post({ kind: "app_version" }));
}

export type DragDropEvent = { type: "enter"; paths: string[] } | { type: "drop"; paths: string[] } | { type: "leave" };

function paths_of(payload: unknown): string[] {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === "string") : [];
}

// Files dragged over and dropped on the window, with their paths. Resolves once all three events
// are subscribed; if one cannot be, the others are ended again.
export async function on_drag_drop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  const ends: Unlisten[] = [];
  const end_all = () => ends.forEach((end) => end());
  try {
    ends.push(await listen("drag-enter", (e) => handler({ type: "enter", paths: paths_of(e.payload) })));
    ends.push(await listen("drag-drop", (e) => handler({ type: "drop", paths: paths_of(e.payload) })));
    ends.push(await listen("drag-leave", () => handler({ type: "leave" })));
  } catch (error) {
    end_all();
    throw error;
  }
  return end_all;
}

let paint_reported = false;

// Tells the native side, once, that the page's first real state is on screen: after its fonts
// have loaded and a frame has been drawn with them (the second animation frame comes after the
// first one was painted). Test builds time the start-up to this moment.
export function report_first_paint(): void {
  if (paint_reported) return;
  paint_reported = true;
  const fonts = "fonts" in document ? document.fonts.ready : Promise.resolve();
  void fonts.then(() => requestAnimationFrame(() => requestAnimationFrame(() => void post({ kind: "painted" }).catch(() => {}))));
}
