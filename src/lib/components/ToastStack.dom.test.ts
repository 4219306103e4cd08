import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forget_resize_observers, resize, stub_resize_observer } from "../testing/resize_observer";
import { dismiss_toast, toast, toasts } from "../toasts.svelte";
import Toast from "./Toast.svelte";
import ToastStack from "./ToastStack.svelte";

beforeEach(stub_resize_observer);

afterEach(() => {
  for (const item of [...toasts]) dismiss_toast(item.id);
  for (const dialog of document.querySelectorAll('[role="dialog"]')) dialog.remove();
  forget_resize_observers();
});

function layers() {
  const group = screen.getByRole("group", { name: "Notifications" });
  return [...group.children].map((child) => child as HTMLElement);
}

function add(count: number) {
  for (let index = 0; index < count; index++) toast(`Message ${index}`, "neutral", 60_000);
}

describe("ToastStack", () => {
  it.each([
    [1, ["translateY(-0px) scale(1)"], [false]],
    [
      5,
      [
        "translateY(-30px) scale(0.85)",
        "translateY(-30px) scale(0.85)",
        "translateY(-20px) scale(0.9)",
        "translateY(-10px) scale(0.95)",
        "translateY(-0px) scale(1)",
      ],
      [true, false, false, false, false],
    ],
  ])("piles %i toasts when collapsed, newest in front", async (count, transforms, hidden) => {
    render(ToastStack);
    add(count);
    await vi.waitFor(() => expect(layers()).toHaveLength(count));
    const shown = layers();
    expect(shown.map((layer) => layer.style.transform)).toEqual(transforms);
    expect(shown.map((layer) => layer.style.opacity === "0")).toEqual(hidden);
    const fronts = shown.map((layer) => Number(layer.style.zIndex));
    expect(fronts).toEqual([...fronts].sort((a, b) => a - b));
  });

  it("spreads every toast into a column while hovered, and piles them again after", async () => {
    render(ToastStack);
    add(5);
    await vi.waitFor(() => expect(layers()).toHaveLength(5));
    const group = screen.getByRole("group", { name: "Notifications" });
    await fireEvent.pointerEnter(group);
    // jsdom measures nothing: every height counts as the 60 pixels of an unmeasured toast.
    expect(layers().map((layer) => layer.style.transform)).toEqual([
      "translateY(-280px)",
      "translateY(-210px)",
      "translateY(-140px)",
      "translateY(-70px)",
      "translateY(-0px)",
    ]);
    expect(layers().every((layer) => layer.style.opacity === "1")).toBe(true);
    await fireEvent.pointerLeave(group);
    expect(layers()[0].style.opacity).toBe("0");
  });

  it("spreads while focus is inside", async () => {
    render(ToastStack);
    add(2);
    await vi.waitFor(() => expect(layers()).toHaveLength(2));
    const close = within(layers()[0]).getByRole("button", { name: "Fermer" });
    close.focus();
    await vi.waitFor(() => expect(layers()[0].style.transform).toBe("translateY(-70px)"));
    close.blur();
    await vi.waitFor(() => expect(layers()[0].style.transform).toBe("translateY(-10px) scale(0.95)"));
  });

  it("closes a toast with its button", async () => {
    render(ToastStack);
    toast("Enregistré.");
    const close = await screen.findByRole("button", { name: "Fermer" });
    await fireEvent.click(close);
    expect(toasts).toHaveLength(0);
  });
});

// jsdom lays nothing out: boxes are given as the window would place them.
function place(element: Element, box: { left: number; top: number; right: number; bottom: number }) {
  element.getBoundingClientRect = () =>
    DOMRect.fromRect({ x: box.left, y: box.top, width: box.right - box.left, height: box.bottom - box.top });
}

// The stack's column in a 1,100 × 700 window: 460 px wide, its foot 32 px above the window's.
const COLUMN = { left: 608, top: 668, right: 1068, bottom: 668 };

// Lets the observers and the component's updates run (they take microtasks, not timers).
async function settle() {
  for (let round = 0; round < 10; round++) await Promise.resolve();
  flushSync();
}

function open_dialog(box: { left: number; top: number; right: number; bottom: number }) {
  const dialog = document.createElement("div");
  dialog.setAttribute("role", "dialog");
  place(dialog, box);
  document.body.append(dialog);
  return dialog;
}

describe("ToastStack beside a dialog", () => {
  const visible = () => layers().map((layer) => layer.style.visibility !== "hidden");

  it.each([
    ["below a dialog that leaves it room", { left: 250, top: 100, right: 850, bottom: 590 }, [true]],
    ["beside a dialog outside its column", { left: 20, top: 20, right: 600, bottom: 690 }, [true]],
    ["never over a dialog that reaches its column's foot", { left: 250, top: 20, right: 850, bottom: 680 }, [false]],
  ])("shows a toast %s", async (_, box, shown) => {
    render(ToastStack);
    place(screen.getByRole("group", { name: "Notifications" }), COLUMN);
    open_dialog(box);
    add(1);
    await vi.waitFor(() => expect(visible()).toEqual(shown));
  });

  it("shows only the toasts that fit under the dialog, and all of them once it closes", async () => {
    render(ToastStack);
    place(screen.getByRole("group", { name: "Notifications" }), COLUMN);
    // 70 px of room: the newest toast (60 px) and the next in the pile (10 px higher, 57 px at
    // 95 %), not the third (20 px higher, 54 px at 90 %).
    const dialog = open_dialog({ left: 250, top: 20, right: 850, bottom: 588 });
    add(3);
    await vi.waitFor(() => expect(visible()).toEqual([false, true, true]));

    place(dialog, { left: 250, top: 20, right: 850, bottom: 640 });
    resize(dialog, {});
    await vi.waitFor(() => expect(visible()).toEqual([false, false, false]));

    dialog.remove();
    await vi.waitFor(() => expect(visible()).toEqual([true, true, true]));
  });

  it("makes way for a pop-up dialog that moves into its column, without changing size", async () => {
    render(ToastStack);
    place(screen.getByRole("group", { name: "Notifications" }), COLUMN);
    const calendar = open_dialog({ left: 300, top: 100, right: 600, bottom: 500 });
    add(1);
    await vi.waitFor(() => expect(visible()).toEqual([true]));
    place(calendar, { left: 700, top: 300, right: 1000, bottom: 700 });
    calendar.style.top = "300px";
    await vi.waitFor(() => expect(visible()).toEqual([false]));
  });

  it("stops the toasts' time while they wait, and runs it again once they show", async () => {
    vi.useFakeTimers();
    try {
      render(ToastStack);
      place(screen.getByRole("group", { name: "Notifications" }), COLUMN);
      const dialog = open_dialog({ left: 250, top: 20, right: 850, bottom: 680 });
      toast("Enregistré.", "success", 5000);
      await settle();
      expect(visible()).toEqual([false]);
      vi.advanceTimersByTime(60_000);
      expect(toasts).toHaveLength(1);
      dialog.remove();
      await settle();
      expect(visible()).toEqual([true]);
      vi.advanceTimersByTime(4999);
      expect(toasts).toHaveLength(1);
      vi.advanceTimersByTime(1);
      expect(toasts).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Toast", () => {
  it.each([
    ["success", "status", "Réussi :"],
    ["danger", "alert", "Erreur :"],
    ["neutral", "status", "Information :"],
    ["autre", "status", "Information :"],
  ])("%s speaks as a %s with its label", (tone, role, label) => {
    render(Toast, { message: "Fait.", tone });
    const card = screen.getByRole(role);
    expect(card).toHaveTextContent(`${label} Fait.`);
  });

  it("shows a bar that empties over the duration, and no close button without a handler", () => {
    render(Toast, { message: "Fait.", duration: 9000 });
    const bar = document.querySelector<HTMLElement>("[style*='qv-drain']");
    expect(bar?.style.animation).toContain("9000ms");
    expect(bar?.style.animation).toContain("running");
    expect(screen.queryByRole("button", { name: "Fermer" })).toBeNull();
  });

  it("holds its bar still while it waits to be shown", () => {
    render(Toast, { message: "Fait.", duration: 9000, paused: true });
    expect(document.querySelector<HTMLElement>("[style*='qv-drain']")?.style.animation).toContain("paused");
  });
});
