// Files dragged over and dropped on the window, followed while the component being created stays
// on the page. Called while a component is created; the subscription ends with the component,
// even when it is destroyed before the subscription is in place.
import { onDestroy } from "svelte";
import type { Unlisten } from "./bridge/bridge";
import { on_drag_drop, type DragDropEvent } from "./bridge/shell";

export function follow_drag_drop(handler: (event: DragDropEvent) => void): void {
  let destroyed = false;
  let end_drags: Unlisten | null = null;
  on_drag_drop(handler).then(
    (end) => (destroyed ? end() : (end_drags = end)),
    () => {
      // Without drops the page's buttons still add the files.
    },
  );
  onDestroy(() => {
    destroyed = true;
    end_drags?.();
  });
}
