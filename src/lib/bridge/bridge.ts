import type { Commands } from "./commands";
import type { Events } from "./events";
import { post } from "./transport";

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;

export const DEFAULT_ERROR_TEXT = "Une erreur inattendue est survenue.";

// The arguments of a command: left out for a command that takes none, required otherwise.
type InvokeArgs<K extends keyof Commands> =
  Record<never, never> extends Commands[K]["args"] ? [args?: Commands[K]["args"]] : [args: Commands[K]["args"]];

export function invoke<K extends keyof Commands>(name: K, ...[args]: InvokeArgs<K>): Promise<Commands[K]["result"]> {
  return post({ kind: "invoke", name, args: args ?? {} });
}

// What the page shows for a failed call: a command's own message, never a raw value.
export function error_text(error: unknown, fallback: string = DEFAULT_ERROR_TEXT): string {
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return fallback;
}

interface Subscription {
  handlers: Set<EventHandler>;
  // Settles once the shell has answered the subscription of this event name.
  ready: Promise<unknown>;
}

const subscriptions = new Map<string, Subscription>();

// The native side sends each payload as JSON text, parsed here so that its keys keep the order
// the native side wrote them in (an object literal would also read "__proto__" as a prototype).
// A payload that does not parse is dropped.
function dispatch(event: string, payload_json: string): void {
  const subscription = subscriptions.get(event);
  if (!subscription) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payload_json);
  } catch {
    return;
  }
  for (const handler of [...subscription.handlers]) {
    try {
      handler({ event, payload });
    } catch (error) {
      // Reported as any uncaught error, without keeping the events of the same batch from the
      // other handlers.
      setTimeout(() => {
        throw error;
      });
    }
  }
}

// The shell is told once per event name: with the first handler, and after the last one goes.
export async function listen<K extends keyof Events>(event: K, handler: EventHandler<Events[K]>): Promise<Unlisten> {
  const entry = handler as EventHandler;
  let subscription = subscriptions.get(event);
  if (!subscription) {
    subscription = { handlers: new Set(), ready: post({ kind: "listen", event }) };
    subscriptions.set(event, subscription);
  }
  subscription.handlers.add(entry);
  try {
    await subscription.ready;
  } catch (error) {
    if (subscriptions.get(event) === subscription) subscriptions.delete(event);
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    forget(event, entry);
  };
}

function forget(event: string, handler: EventHandler): void {
  const subscription = subscriptions.get(event);
  if (!subscription || !subscription.handlers.delete(handler) || subscription.handlers.size > 0) return;
  subscriptions.delete(event);
  post({ kind: "unlisten", event }).catch(() => {});
}

declare global {
  interface Window {
    __quorvel_event?: (event: string, payload_json: string) => void;
  }
}

let installed = false;

// Gives the native side its entry point for events, then asks it to send what it has queued.
export function install_bridge(): void {
  if (installed) return;
  installed = true;
  window.__quorvel_event = dispatch;
  post({ kind: "ready" }).catch(() => {});
}
