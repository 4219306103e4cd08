import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import { dismiss_toast, toast, toasts } from "../toasts.svelte";
import Toast from "./Toast.svelte";
import ToastStack from "./ToastStack.svelte";

afterEach(() => {
  for (const item of [...toasts]) dismiss_toast(item.id);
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
    expect(screen.queryByRole("button", { name: "Fermer" })).toBeNull();
  });
});
