// The one path from the page to the native side: a WebKit script message handler that answers
// each message with an envelope written as JSON text. The text is parsed here, on the page: a
// reply object would be copied between processes in an order of keys of WebKit's own, and the
// native side writes its records in a fixed order. Tests replace the handler with set_transport.

export type BridgeMessage =
  | { kind: "invoke"; name: string; args: Record<string, unknown> }
  | { kind: "listen"; event: string }
  | { kind: "unlisten"; event: string }
  | { kind: "ready" }
  | { kind: "painted" }
  | { kind: "app_version" };

export type Envelope = { ok: true; value?: unknown } | { ok: false; error: unknown };

// Resolves with the reply as the native side gives it: the envelope's JSON text.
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
  if (!handler) return Promise.resolve(JSON.stringify({ ok: false, error: "Pont natif indisponible." }));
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

function read_envelope(reply: unknown): Envelope | null {
  if (typeof reply !== "string") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply);
  } catch {
    return null;
  }
  return is_envelope(parsed) ? parsed : null;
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
  const envelope = read_envelope(reply);
  if (!envelope) throw "Réponse invalide du pont natif.";
  if (!envelope.ok) throw envelope.error;
  return envelope.value;
}
