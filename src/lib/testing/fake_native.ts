// A stand-in for the native side in unit tests: answers commands from a table of handlers,
// records every call and sends answers and events to the page as JSON text, as the shell does.
import { install_bridge } from "../bridge/bridge";
import type { Commands } from "../bridge/commands";
import { set_transport, type BridgeMessage, type Envelope } from "../bridge/transport";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

// The error the native side answers with when the network fails.
export const NETWORK_ERROR = { kind: "network", message: "Problème de connexion réseau. Vérifiez votre connexion et réessayez." };

// A handler that refuses the command with `error`.
export function fail(error: unknown): CommandHandler {
  return () => {
    throw error;
  };
}

// A handler per command, given the arguments the page sends. What it answers is not checked: a
// test may answer with anything the native side could send.
export type CommandHandlers = { [K in keyof Commands]?: (args: Commands[K]["args"]) => unknown };

export interface FakeNative {
  messages: BridgeMessage[];
  // The arguments of every call of one command, in order.
  calls<K extends keyof Commands>(name: K): Commands[K]["args"][];
  emit(event: string, payload: unknown): void;
}

// A handler's value (or the value its promise settles with) is the command's result; what it
// throws, or the promise rejects with, is the command's error. A command missing from the table
// is refused as the shell refuses an unknown one.
export function fake_native(handlers: CommandHandlers = {}, version = "1.12.3"): FakeNative {
  install_bridge();
  const messages: BridgeMessage[] = [];
  const answer = async (message: BridgeMessage): Promise<Envelope> => {
    messages.push(message);
    if (message.kind === "app_version") return { ok: true, value: version };
    if (message.kind !== "invoke") return { ok: true };
    const handler = (handlers as Record<string, CommandHandler | undefined>)[message.name];
    if (!handler) return { ok: false, error: `Command ${message.name} not found` };
    try {
      return { ok: true, value: await handler(message.args) };
    } catch (error) {
      return { ok: false, error };
    }
  };
  set_transport(async (message) => JSON.stringify(await answer(message)));
  return {
    messages,
    calls: <K extends keyof Commands>(name: K) =>
      messages.flatMap((message) => (message.kind === "invoke" && message.name === name ? [message.args as Commands[K]["args"]] : [])),
    emit: (event, payload) => window.__quorvel_event?.(event, JSON.stringify(payload)),
  };
}
