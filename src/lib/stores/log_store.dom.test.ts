import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import type { LogLine } from "../bridge/records/logs";
import { fake_native } from "../testing/fake_native";
import { LogStore, MAX_LOG_LINES } from "./log_store.svelte";

const line = (n: number, source: LogLine["source"] = "jeu"): LogLine => ({ source, text: `ligne ${n}`, at: n });
const lines = (count: number, from = 0) => Array.from({ length: count }, (_, i) => line(from + i));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let store: LogStore;
afterEach(() => {
  store?.stop();
  set_transport(null);
});

describe("the log store", () => {
  it("starts with the native log, then adds each game-log event", async () => {
    const native = fake_native({ get_game_logs: () => [line(1, "launcher")] });
    store = new LogStore();
    await store.start();
    native.emit("game-log", line(2));
    await settle();
    expect(store.lines).toEqual([line(1, "launcher"), line(2)]);
    expect(native.messages.map((m) => m.kind)).toEqual(["invoke", "listen"]);
  });

  it.each([
    ["a failed read", () => Promise.reject({ kind: "network", message: "x" })],
    ["a reply that is not a list", () => ({ nope: true })],
  ])("starts empty after %s and still listens", async (_, get_game_logs) => {
    const native = fake_native({ get_game_logs });
    store = new LogStore();
    await store.start();
    expect(store.lines).toEqual([]);
    native.emit("game-log", line(1));
    await settle();
    expect(store.lines).toEqual([line(1)]);
  });

  it("keeps only the last lines, both from the first read and as events arrive", async () => {
    const native = fake_native({ get_game_logs: () => lines(MAX_LOG_LINES + 10) });
    store = new LogStore();
    await store.start();
    expect(store.lines).toHaveLength(MAX_LOG_LINES);
    expect(store.lines[0]).toEqual(line(10));
    native.emit("game-log", line(99999));
    await settle();
    expect(store.lines).toHaveLength(MAX_LOG_LINES);
    expect(store.lines[0]).toEqual(line(11));
    expect(store.lines.at(-1)).toEqual(line(99999));
  });

  it("takes a burst of events into the list in one change, and a clear drops what has not joined yet", async () => {
    const native = fake_native({ get_game_logs: () => [] });
    store = new LogStore();
    await store.start();
    const versions: LogLine[][] = [];
    const count = MAX_LOG_LINES + 500;
    for (let n = 0; n < count; n++) native.emit("game-log", line(n));
    versions.push(store.lines);
    await settle();
    versions.push(store.lines);
    expect(versions[0]).toEqual([]);
    expect(versions[1]).toEqual(lines(MAX_LOG_LINES, count - MAX_LOG_LINES));

    native.emit("game-log", line(count));
    store.clear();
    await settle();
    expect(store.lines).toEqual([]);
  });

  it("empties at once on clear and asks the native side to clear, ignoring its failure", async () => {
    const native = fake_native({ get_game_logs: () => lines(3), clear_game_logs: () => Promise.reject("no") });
    store = new LogStore();
    await store.start();
    store.clear();
    expect(store.lines).toEqual([]);
    await settle();
    expect(native.calls("clear_game_logs")).toEqual([{}]);
  });

  it("stops listening on stop, also when stopped before the subscription was made", async () => {
    const native = fake_native({ get_game_logs: () => [] });
    store = new LogStore();
    await store.start();
    store.stop();
    native.emit("game-log", line(1));
    await settle();
    expect(store.lines).toEqual([]);

    const early = new LogStore();
    const started = early.start();
    early.stop();
    await started;
    native.emit("game-log", line(2));
    await settle();
    expect(early.lines).toEqual([]);
  });

  it("listens once when stopped and started again before the first start ended", async () => {
    const native = fake_native({ get_game_logs: () => [] });
    store = new LogStore();
    const first = store.start();
    store.stop();
    const second = store.start();
    await Promise.all([first, second]);
    native.emit("game-log", line(1));
    await settle();
    expect(store.lines).toEqual([line(1)]);
  });
});
