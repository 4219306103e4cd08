import { listen, type Unlisten } from "./bridge";
import { post } from "./transport";

export async function app_version(): Promise<string> {
  return String(await post({ kind: "app_version" }));
}

export type DragDropEvent =
  | { type: "enter"; paths: string[] }
  | { type: "drop"; paths: string[] }
  | { type: "leave" };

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
