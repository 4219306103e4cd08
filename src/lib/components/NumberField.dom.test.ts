import { fireEvent, render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import NumberField from "./NumberField.svelte";

type Props = Parameters<typeof render<typeof NumberField>>[1];

function setup(props: Props = {}) {
  const onchange = vi.fn<(value: number | null) => void>();
  const onblur = vi.fn();
  const view = render(NumberField, { "aria-label": "Mémoire", onchange, onblur, ...props });
  return {
    ...view,
    onchange,
    onblur,
    user: userEvent.setup(),
    input: screen.getByRole<HTMLInputElement>("spinbutton", { name: "Mémoire" }),
    up: screen.queryByRole("button", { name: "Augmenter" }),
    down: screen.queryByRole("button", { name: "Diminuer" }),
  };
}

const MEMORY = { min: 512, max: 65536, step: 256 };

afterEach(() => {
  vi.useRealTimers();
});

describe("NumberField stepping", () => {
  it.each([
    ["Augmenter with no value lands on min", {}, "Augmenter", 512],
    ["Diminuer with no value lands on min", {}, "Diminuer", 512],
    ["Augmenter adds a step", { value: 1024 }, "Augmenter", 1280],
    ["Diminuer takes a step", { value: 1024 }, "Diminuer", 768],
  ])("%s", async (_, extra, button, expected) => {
    const { user, onchange, input } = setup({ ...MEMORY, ...extra });
    await user.click(screen.getByRole("button", { name: button }));
    expect(onchange).toHaveBeenCalledExactlyOnceWith(expected);
    expect(input.value).toBe(String(expected));
  });

  it.each([
    ["Augmenter at max", { value: 65536 }, "Augmenter"],
    ["Diminuer at min", { value: 512 }, "Diminuer"],
    ["Augmenter when disabled", { disabled: true }, "Augmenter"],
  ])("%s is disabled and does nothing", async (_, extra, button) => {
    const { user, onchange } = setup({ ...MEMORY, ...extra });
    const element = screen.getByRole("button", { name: button });
    expect(element).toBeDisabled();
    await user.click(element);
    expect(onchange).not.toHaveBeenCalled();
  });

  it("keeps the buttons out of the keyboard order", () => {
    const { up, down } = setup(MEMORY);
    expect(up).toHaveAttribute("tabindex", "-1");
    expect(down).toHaveAttribute("tabindex", "-1");
  });

  it("shows no buttons without stepper", () => {
    const { up, down } = setup({ stepper: false });
    expect(up).toBeNull();
    expect(down).toBeNull();
  });

  it.each([
    ["Arrow Up", "{ArrowUp}", 1280],
    ["Arrow Down", "{ArrowDown}", 768],
  ])("%s in the input makes one step", async (_, key, expected) => {
    const { user, onchange, input } = setup({ ...MEMORY, value: 1024 });
    input.focus();
    await user.keyboard(key);
    expect(onchange).toHaveBeenCalledExactlyOnceWith(expected);
    expect(input.value).toBe(String(expected));
  });

  it.each([
    [0.5, 1.5, 1, 2, "decimal"],
    [0.25, 0.5, -1, 0.25, "decimal"],
    [1, 3, 1, 4, "numeric"],
  ])("step %d: %d steps to the rounded %d with a %s keyboard", async (step, value, direction, expected, mode) => {
    const { user, onchange, input } = setup({ step, value });
    expect(input).toHaveAttribute("inputmode", mode);
    input.focus();
    await user.keyboard(direction > 0 ? "{ArrowUp}" : "{ArrowDown}");
    expect(onchange).toHaveBeenCalledExactlyOnceWith(expected);
  });

  it("repeats while a button is held: at once, after 380 ms, then faster", async () => {
    vi.useFakeTimers();
    const { onchange, up } = setup({ value: 0, step: 1 });
    await fireEvent.pointerDown(up!, { button: 0 });
    expect(onchange).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(379);
    expect(onchange).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(onchange).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(304);
    expect(onchange).toHaveBeenCalledTimes(3);
    vi.advanceTimersByTime(5000);
    const held = onchange.mock.calls.length;
    expect(held).toBeGreaterThan(50);
    await fireEvent.pointerUp(up!);
    await fireEvent.click(up!);
    vi.advanceTimersByTime(5000);
    expect(onchange).toHaveBeenCalledTimes(held);
  });

  it.each(["pointerLeave", "pointerCancel"] as const)("stops repeating on %s", async (end) => {
    vi.useFakeTimers();
    const { onchange, up } = setup({ value: 0 });
    await fireEvent.pointerDown(up!, { button: 0 });
    await fireEvent[end](up!);
    vi.advanceTimersByTime(2000);
    expect(onchange).toHaveBeenCalledTimes(1);
  });

  it("stops repeating at max", async () => {
    vi.useFakeTimers();
    const { onchange, up } = setup({ value: 0, max: 3 });
    await fireEvent.pointerDown(up!, { button: 0 });
    vi.advanceTimersByTime(10_000);
    expect(onchange.mock.calls.map(([value]) => value)).toEqual([1, 2, 3]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("NumberField typing and leaving", () => {
  it("sets the typed number without holding it between the bounds", async () => {
    const { user, onchange, input } = setup(MEMORY);
    await user.type(input, "70000");
    expect(onchange).toHaveBeenLastCalledWith(70000);
  });

  it("brings a value outside the bounds to the nearest one on leaving, then calls on blur", async () => {
    const { user, onchange, onblur, input } = setup(MEMORY);
    await user.type(input, "70000");
    onchange.mockClear();
    await user.tab();
    expect(onchange).toHaveBeenCalledExactlyOnceWith(65536);
    expect(input.value).toBe("65536");
    expect(onblur).toHaveBeenCalledOnce();
  });

  it("leaves a value inside the bounds alone on leaving", async () => {
    const { user, onchange, onblur, input } = setup({ ...MEMORY, value: 1024 });
    input.focus();
    await user.tab();
    expect(onchange).not.toHaveBeenCalled();
    expect(onblur).toHaveBeenCalledOnce();
  });

  it("empties the value when the text is emptied", async () => {
    const { user, onchange, input } = setup({ value: 12 });
    await user.clear(input);
    expect(onchange).toHaveBeenLastCalledWith(null);
  });

  it("ignores a text that is not yet a number", async () => {
    const { onchange, input } = setup({ value: 12 });
    Object.defineProperty(input, "validity", { value: { badInput: true } });
    await fireEvent.input(input, { target: { value: "" } });
    expect(onchange).not.toHaveBeenCalled();
  });

  it("gives the focus up when the wheel turns over the input", async () => {
    const { input } = setup({ value: 12 });
    input.focus();
    await fireEvent.wheel(input);
    expect(document.activeElement).not.toBe(input);
  });

  it("follows the owner's value, emptying only when the user is not typing", async () => {
    const { rerender, input } = setup({ value: 12 });
    await rerender({ value: 40 });
    expect(input.value).toBe("40");
    await rerender({ value: null });
    expect(input.value).toBe("");
    await rerender({ value: 7 });
    input.focus();
    await rerender({ value: null });
    expect(input.value).toBe("7");
  });
});
