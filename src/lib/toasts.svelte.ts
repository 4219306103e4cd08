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

// A toast's time left, counted from `since` while it runs; `handle` is null while the toasts wait.
interface Timer {
  handle: ReturnType<typeof setTimeout> | null;
  left: number;
  since: number;
}

// eslint-disable-next-line svelte/prefer-svelte-reactivity -- bookkeeping only, never rendered
const timers = new Map<number, Timer>();
let waiting = false;

function run_timer(id: number, timer: Timer): void {
  timer.since = Date.now();
  timer.handle = setTimeout(() => dismiss_toast(id), timer.left);
}

function cancel_timer(id: number): void {
  const timer = timers.get(id);
  if (timer?.handle) clearTimeout(timer.handle);
  timers.delete(id);
}

// While the toasts wait to be shown (a dialog leaves them no room), their time stands still.
export function set_toasts_waiting(now: boolean): void {
  if (now === waiting) return;
  waiting = now;
  for (const [id, timer] of timers) {
    if (waiting && timer.handle) {
      clearTimeout(timer.handle);
      timer.handle = null;
      timer.left -= Date.now() - timer.since;
    } else if (!waiting) {
      run_timer(id, timer);
    }
  }
}

export function toast(message: string, tone: ToastTone = "success", duration: number = DEFAULT_TOAST_DURATION): number {
  const id = next_id++;
  const excess = toasts.length - (MAX_TOASTS - 1);
  if (excess > 0) {
    for (const dropped of toasts.splice(0, excess)) cancel_timer(dropped.id);
  }
  toasts.push({ id, message, tone, duration });
  const timer: Timer = { handle: null, left: duration, since: 0 };
  timers.set(id, timer);
  if (!waiting) run_timer(id, timer);
  return id;
}

export function dismiss_toast(id: number): void {
  cancel_timer(id);
  const index = toasts.findIndex((item) => item.id === id);
  if (index >= 0) toasts.splice(index, 1);
}
