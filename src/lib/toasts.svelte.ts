export type ToastTone = "success" | "danger" | "neutral";

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
  duration: number;
}

export const MAX_TOASTS = 5;
export const DEFAULT_TOAST_DURATION = 5000;

// Oldest first. Mutated in place so that every importer sees the same list.
export const toasts: Toast[] = $state([]);

let next_id = 0;
// eslint-disable-next-line svelte/prefer-svelte-reactivity -- bookkeeping only, never rendered
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function cancel_timer(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
}

export function toast(message: string, tone: ToastTone = "success", duration: number = DEFAULT_TOAST_DURATION): number {
  const id = next_id++;
  const excess = toasts.length - (MAX_TOASTS - 1);
  if (excess > 0) {
    for (const dropped of toasts.splice(0, excess)) cancel_timer(dropped.id);
  }
  toasts.push({ id, message, tone, duration });
  timers.set(
    id,
    setTimeout(() => dismiss_toast(id), duration),
  );
  return id;
}

export function dismiss_toast(id: number): void {
  cancel_timer(id);
  const index = toasts.findIndex((item) => item.id === id);
  if (index >= 0) toasts.splice(index, 1);
}
