import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismiss_toast, set_toasts_waiting, toast, toasts } from "./toasts.svelte";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  set_toasts_waiting(false);
  for (const item of [...toasts]) dismiss_toast(item.id);
  vi.useRealTimers();
});

const messages = () => toasts.map((item) => item.message);

describe("toast", () => {
  it("makes a success toast that leaves after 5 seconds by default", () => {
    const id = toast("Paramètres enregistrés.");
    expect(toasts).toEqual([{ id, message: "Paramètres enregistrés.", tone: "success", duration: 5000 }]);
    vi.advanceTimersByTime(4999);
    expect(toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toasts).toHaveLength(0);
  });

  it.each([
    ["danger", 9000],
    ["neutral", 1500],
    ["success", 60_000],
  ] as const)("a %s toast of %i ms leaves on time", (tone, duration) => {
    toast("Message", tone, duration);
    vi.advanceTimersByTime(duration - 1);
    expect(toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toasts).toHaveLength(0);
  });

  it("gives growing ids", () => {
    const first = toast("a");
    const second = toast("b");
    expect(second).toBe(first + 1);
  });

  it("drops the oldest at once when a sixth arrives, the others keep their timers", () => {
    for (let index = 0; index < 5; index++) {
      toast(`t${index}`, "success", 1000 * (index + 1));
    }
    toast("t5", "neutral", 10_000);
    expect(messages()).toEqual(["t1", "t2", "t3", "t4", "t5"]);

    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual(["t1", "t2", "t3", "t4", "t5"]);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual(["t2", "t3", "t4", "t5"]);
    vi.advanceTimersByTime(3000);
    expect(messages()).toEqual(["t5"]);
    vi.advanceTimersByTime(5000);
    expect(messages()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("keeps at most five toasts however many arrive", () => {
    for (let index = 0; index < 12; index++) toast(`t${index}`);
    expect(messages()).toEqual(["t7", "t8", "t9", "t10", "t11"]);
    expect(vi.getTimerCount()).toBe(5);
  });
});

describe("dismiss_toast", () => {
  it("removes the toast and cancels its timer", () => {
    const first = toast("a");
    toast("b");
    dismiss_toast(first);
    expect(messages()).toEqual(["b"]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("does nothing for a toast already gone, whether by its timer or by hand", () => {
    const first = toast("a", "success", 1000);
    toast("b", "success", 9000);
    vi.advanceTimersByTime(1000);
    dismiss_toast(first);
    dismiss_toast(first);
    dismiss_toast(12345);
    expect(messages()).toEqual(["b"]);
  });
});

describe("set_toasts_waiting", () => {
  it("stops every toast's time while they wait, those that come meanwhile too, and runs what was left after", () => {
    toast("a", "success", 5000);
    vi.advanceTimersByTime(2000);
    set_toasts_waiting(true);
    toast("b", "success", 1000);
    vi.advanceTimersByTime(60_000);
    expect(messages()).toEqual(["a", "b"]);
    expect(vi.getTimerCount()).toBe(0);

    set_toasts_waiting(false);
    vi.advanceTimersByTime(999);
    expect(messages()).toEqual(["a", "b"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual(["a"]);
    vi.advanceTimersByTime(1999);
    expect(messages()).toEqual(["a"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  it("keeps a toast closed by hand while they wait closed", () => {
    const id = toast("a", "success", 1000);
    set_toasts_waiting(true);
    dismiss_toast(id);
    set_toasts_waiting(false);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
