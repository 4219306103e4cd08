import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { createRawSnippet } from "svelte";
import { describe, expect, it } from "vitest";
import Disclosure from "./Disclosure.svelte";

const content = createRawSnippet(() => ({ render: () => `<div><a href="#mods">Mods</a></div>` }));

function inside_inert(element: HTMLElement | null): boolean {
  for (; element; element = element.parentElement) if (element.inert) return true;
  return false;
}

describe("Disclosure", () => {
  it("opens and closes its region with the heading button", async () => {
    render(Disclosure, { title: "Avancé", children: content });
    const button = screen.getByRole("button", { name: "Avancé" });
    const region = document.getElementById(button.getAttribute("aria-controls")!)!;
    expect(region).toHaveAttribute("aria-labelledby", button.id);
    expect(button).toHaveAttribute("aria-expanded", "false");
    expect(region.inert).toBe(true);

    await userEvent.setup().click(button);
    expect(button).toHaveAttribute("aria-expanded", "true");
    expect(region.inert).toBe(false);
  });

  it.each([
    ["closed", false],
    ["open", true],
  ])("is reached with Tab only when open: %s", (_, open) => {
    render(Disclosure, { title: "Avancé", open, children: content });
    const link = screen.getByText("Mods");
    // The engine leaves an inert subtree out of the keyboard order (jsdom only keeps the flag).
    expect(inside_inert(link)).toBe(!open);
  });
});
