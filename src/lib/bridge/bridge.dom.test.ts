import { afterEach, describe, expect, it, vi } from "vitest";
import { error_text, install_bridge, invoke, listen } from "./bridge";
import { app_version, on_drag_drop, report_first_paint } from "./shell";
import { set_transport, type BridgeMessage } from "./transport";
import { NETWORK_ERROR } from "../testing/fake_native";

// A stand-in for the native side: records every message and answers from a table, each reply
// written as JSON text as the shell writes it.
function fake_native(answer: (message: BridgeMessage) => unknown = () => ({ ok: true })) {
  const sent: BridgeMessage[] = [];
  set_transport(async (message) => {
    sent.push(message);
    return JSON.stringify(answer(message));
  });
  return sent;
}

afterEach(() => set_transport(null));

describe("invoke", () => {
  it("sends the command name and its arguments, an empty object when none", async () => {
    const sent = fake_native(() => ({ ok: true, value: null }));
    await invoke("get_settings");
    await invoke("open_game_folder", { logs: true });
    expect(sent).toEqual([
      { kind: "invoke", name: "get_settings", args: {} },
      { kind: "invoke", name: "open_game_folder", args: { logs: true } },
    ]);
  });

  it("sends arguments held in proxies (the page's reactive state) as plain data", async () => {
    const sent = fake_native(() => ({ ok: true, value: null }));
    const profile = new Proxy({ uuid: "3f1c2a9e", username: "Orvane" }, {});
    await invoke("install_game", { profile });
    expect(sent[0]).toEqual({ kind: "invoke", name: "install_game", args: { profile: { uuid: "3f1c2a9e", username: "Orvane" } } });
    expect(() => structuredClone(sent[0])).not.toThrow();
  });

  it.each([
    ["an object", { ok: true, value: { theme: "sombre" } }, { theme: "sombre" }],
    ["null", { ok: true, value: null }, null],
    ["a number", { ok: true, value: 0 }, 0],
    ["nothing", { ok: true }, undefined],
  ])("resolves with the value of a successful envelope: %s", async (_, envelope, expected) => {
    fake_native(() => envelope);
    await expect(invoke("get_settings")).resolves.toEqual(expected);
  });

  it.each([
    ["a command error", { ok: false, error: NETWORK_ERROR }, NETWORK_ERROR],
    ["a refusal text", { ok: false, error: "commande inconnue : nope" }, "commande inconnue : nope"],
  ])("rejects with the error of a failed envelope: %s", async (_, envelope, expected) => {
    fake_native(() => envelope);
    await expect(invoke("get_settings")).rejects.toEqual(expected);
  });

  it.each([
    ["a bare value", 42],
    ["null", null],
    ["an envelope without ok", { value: 1 }],
    ["a failure without error", { ok: false }],
  ])("rejects with a text when the reply is not an envelope: %s", async (_, reply) => {
    fake_native(() => reply);
    const failure = await invoke("get_settings").catch((error: unknown) => error);
    expect(typeof failure).toBe("string");
    expect(error_text(failure)).toBe("Une erreur inattendue est survenue.");
  });

  it.each([
    ["an object rather than text", { ok: true, value: 1 }],
    ["text that is not JSON", "{ok: true}"],
    ["a truncated text", '{"ok":true,"value":{"a"'],
  ])("rejects with a text when the reply is not an envelope's JSON text: %s", async (_, reply) => {
    set_transport(async () => reply);
    await expect(invoke("get_settings")).rejects.toBe("Réponse invalide du pont natif.");
  });

  it("keeps the keys of an answer, nested ones too, in the order the native side wrote them", async () => {
    const text =
      '{"ok":true,"value":{"ramMinMb":2048,"ramMaxMb":4096,"jvmArgs":"","javaPath":null,' +
      '"window":{"width":1280,"height":720,"fullscreen":false},"__proto__":{"x":1},"betaChannel":false}}';
    set_transport(async () => text);
    const value = (await invoke("get_settings")) as unknown as Record<string, Record<string, unknown>>;
    expect(Object.keys(value)).toEqual(["ramMinMb", "ramMaxMb", "jvmArgs", "javaPath", "window", "__proto__", "betaChannel"]);
    expect(Object.keys(value.window)).toEqual(["width", "height", "fullscreen"]);
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
  });

  it("rejects a command error as its object, keys in the native order", async () => {
    set_transport(async () => '{"ok":false,"error":{"message":"Hors ligne.","kind":"network"}}');
    const failure = await invoke("get_settings").catch((error: unknown) => error);
    expect(failure).toEqual({ kind: "network", message: "Hors ligne." });
    expect(Object.keys(failure as object)).toEqual(["message", "kind"]);
  });

  it("rejects with a text when posting the message itself fails", async () => {
    set_transport(() => Promise.reject(new TypeError("handler gone")));
    const failure = await invoke("get_settings").catch((error: unknown) => error);
    expect(failure).toBe("TypeError: handler gone");
  });

  it("answers with a refusal when no native handler exists", async () => {
    set_transport(null);
    await expect(invoke("get_settings")).rejects.toBeTypeOf("string");
  });
});

describe("error_text", () => {
  it.each([
    ["a command error", NETWORK_ERROR, undefined, NETWORK_ERROR.message],
    ["a refusal text", "argument illisible", undefined, "Une erreur inattendue est survenue."],
    ["a refusal text with a fallback", "refus", "Impossible d'enregistrer les paramètres.", "Impossible d'enregistrer les paramètres."],
    ["an object whose message is not a text", { message: 12 }, undefined, "Une erreur inattendue est survenue."],
    ["an object without message", { kind: "io" }, undefined, "Une erreur inattendue est survenue."],
    ["an empty message", { kind: "io", message: "" }, undefined, ""],
    ["null", null, undefined, "Une erreur inattendue est survenue."],
    ["undefined", undefined, "Autre.", "Autre."],
  ])("%s", (_, error, fallback, expected) => {
    expect(error_text(error, fallback)).toBe(expected);
  });
});

// An event as the shell sends it: the payload written as JSON text.
const emit = (name: string, payload: unknown) => window.__quorvel_event!(name, JSON.stringify(payload));

describe("events", () => {
  install_bridge();

  it("subscribes once per event name and stops the shell after the last handler goes", async () => {
    const sent = fake_native();
    const first = vi.fn();
    const second = vi.fn();
    const end_first = await listen("game-state", first);
    const end_second = await listen("game-state", second);
    emit("game-state", { running: true });
    expect(first).toHaveBeenCalledWith({ event: "game-state", payload: { running: true } });
    expect(second).toHaveBeenCalledTimes(1);

    end_first();
    end_first();
    emit("game-state", { running: false });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);
    expect(sent).toEqual([{ kind: "listen", event: "game-state" }]);

    end_second();
    emit("game-state", {});
    expect(second).toHaveBeenCalledTimes(2);
    expect(sent).toEqual([
      { kind: "listen", event: "game-state" },
      { kind: "unlisten", event: "game-state" },
    ]);
  });

  it("ignores events nobody listens to and events of other names", async () => {
    fake_native();
    const handler = vi.fn();
    const end = await listen("game-log", handler);
    emit("game-progress", 1);
    emit("inconnu", 2);
    expect(handler).not.toHaveBeenCalled();
    end();
  });

  it("hands over a payload parsed from its text, keys in the order the native side wrote them", async () => {
    fake_native();
    const seen: unknown[] = [];
    const end = await listen("game-log", ({ payload }) => seen.push(payload));
    window.__quorvel_event!("game-log", '{"text":"prêt","__proto__":{"at":1},"source":"launcher","at":17}');
    end();
    expect(seen).toEqual([{ text: "prêt", ["__proto__"]: { at: 1 }, source: "launcher", at: 17 }]);
    expect(Object.keys(seen[0] as object)).toEqual(["text", "__proto__", "source", "at"]);
  });

  it("drops a payload that is not JSON text, and goes on with the next", async () => {
    fake_native();
    const handler = vi.fn();
    const end = await listen("game-progress", handler);
    window.__quorvel_event!("game-progress", "{label:");
    emit("game-progress", { label: "Finalisation", percent: 90 });
    end();
    expect(handler.mock.calls).toEqual([[{ event: "game-progress", payload: { label: "Finalisation", percent: 90 } }]]);
  });

  it("goes on with the other handlers and events when a handler throws, then reports the error", async () => {
    fake_native();
    vi.useFakeTimers();
    try {
      const seen: unknown[] = [];
      const end_failing = await listen("game-log", () => {
        throw new Error("panne du gestionnaire");
      });
      const end_seen = await listen("game-log", ({ payload }) => seen.push(payload));
      emit("game-log", 1);
      emit("game-log", 2);
      end_failing();
      end_seen();
      expect(seen).toEqual([1, 2]);
      expect(() => vi.runAllTimers()).toThrow("panne du gestionnaire");
    } finally {
      vi.useRealTimers();
    }
  });

  it("rejects the subscription the shell refuses, and forgets its handlers", async () => {
    const sent = fake_native((message) => (message.kind === "listen" ? { ok: false, error: "événement non permis" } : { ok: true }));
    const handler = vi.fn();
    const results = await Promise.allSettled([listen("auth-progress", handler), listen("auth-progress", handler)]);
    expect(results.map((result) => result.status)).toEqual(["rejected", "rejected"]);
    emit("auth-progress", 1);
    expect(handler).not.toHaveBeenCalled();
    await expect(listen("auth-progress", handler)).rejects.toBe("événement non permis");
    expect(sent.filter((message) => message.kind === "listen")).toHaveLength(2);
  });
});

describe("shell functions", () => {
  it("reads the application version", async () => {
    const sent = fake_native(() => ({ ok: true, value: "1.12.3" }));
    await expect(app_version()).resolves.toBe("1.12.3");
    expect(sent).toEqual([{ kind: "app_version" }]);
  });

  it("delivers drag entries, drops and leaves, then ends all three subscriptions", async () => {
    const sent = fake_native();
    install_bridge();
    const seen: unknown[] = [];
    const end = await on_drag_drop((event) => seen.push(event));
    emit("drag-enter", { paths: ["/a.jar"] });
    emit("drag-drop", { paths: ["/a.jar", 7, "/b.jar"] });
    emit("drag-leave", null);
    emit("drag-drop", null);
    end();
    emit("drag-drop", { paths: ["/c.jar"] });
    expect(seen).toEqual([
      { type: "enter", paths: ["/a.jar"] },
      { type: "drop", paths: ["/a.jar", "/b.jar"] },
      { type: "leave" },
      { type: "drop", paths: [] },
    ]);
    expect(sent.map((message) => message.kind)).toEqual(["listen", "listen", "listen", "unlisten", "unlisten", "unlisten"]);
  });

  it("ends the drag subscriptions already made when one is refused", async () => {
    const sent = fake_native((message) =>
      message.kind === "listen" && message.event === "drag-leave" ? { ok: false, error: "non" } : { ok: true },
    );
    await expect(on_drag_drop(() => {})).rejects.toBe("non");
    expect(sent.filter((message) => message.kind === "unlisten")).toEqual([
      { kind: "unlisten", event: "drag-enter" },
      { kind: "unlisten", event: "drag-drop" },
    ]);
  });

  it("says once that the first state is painted: after the fonts, on the second frame", async () => {
    const sent = fake_native();
    let fonts_loaded: () => void = () => {};
    const fonts = new Promise<void>((resolve) => (fonts_loaded = resolve));
    Object.defineProperty(document, "fonts", { configurable: true, value: { ready: fonts } });
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const next_frame = async () => {
      frames.shift()?.(0);
      await Promise.resolve();
    };
    try {
      report_first_paint();
      report_first_paint();
      await next_frame();
      expect(frames).toHaveLength(0);
      fonts_loaded();
      await fonts;
      await Promise.resolve();
      await next_frame();
      expect(sent).toEqual([]);
      await next_frame();
      expect(sent).toEqual([{ kind: "painted" }]);
      report_first_paint();
      await fonts;
      await next_frame();
      expect(frames).toHaveLength(0);
      expect(sent).toEqual([{ kind: "painted" }]);
    } finally {
      vi.unstubAllGlobals();
      delete (document as { fonts?: unknown }).fonts;
    }
  });
});
