// The one path from the page to the native side: a WebKit script message handler that answers
// each message with an envelope. Tests replace it with set_transport.

export type BridgeMessage =
  | { kind: "invoke"; name: string; args: Record<string, unknown> }
  | { kind: "listen"; event: string }
  | { kind: "unlisten"; event: string }
  | { kind: "ready" }
  | { kind: "app_version" };

export type Envelope = { ok: true; value?: unknown } | { ok: false; error: unknown };

export type Transport = (message: BridgeMessage) => Promise<unknown>;

interface ReplyHandler {
  postMessage(message: BridgeMessage): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quorvel?: ReplyHandler } };
  }
}

function webkit_transport(message: BridgeMessage): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.quorvel;
  if (!handler) return Promise.resolve({ ok: false, error: "Pont natif indisponible." });
  return handler.postMessage(message);
}

let current: Transport = webkit_transport;

export function set_transport(transport: Transport | null): void {
  current = transport ?? webkit_transport;
}

function is_envelope(reply: unknown): reply is Envelope {
  if (typeof reply !== "object" || reply === null) return false;
  const ok = (reply as { ok?: unknown }).ok;
  return ok === true || (ok === false && "error" in reply);
}

// Sends one message and unwraps its envelope: the value on success, a rejection with the error
// value otherwise. A failing or malformed reply becomes a text, as a refusal of the shell does.
// The message goes as plain JSON data: WebKit cannot carry a reactive proxy (the page's state
// objects) to the native side and then never answers.
export async function post(message: BridgeMessage): Promise<unknown> {
  let reply: unknown;
  try {
    reply = await current(JSON.parse(JSON.stringify(message)) as BridgeMessage);
  } catch (failure) {
    throw String(failure);
  }
  if (!is_envelope(reply)) throw "Réponse invalide du pont natif.";
  if (!reply.ok) throw reply.error;
  return reply.value;
}
