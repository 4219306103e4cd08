import { fireEvent, render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { createRawSnippet } from "svelte";
import { describe, expect, it } from "vitest";
import Tooltip from "./Tooltip.svelte";

const content = createRawSnippet(() => ({ render: () => `<button type="button">Réinstaller</button>` }));
const NOTE = "Télécharge de nouveau tous les fichiers du jeu.";

function setup() {
  render(Tooltip, { text: NOTE, children: content });
  return { user: userEvent.setup(), button: screen.getByRole("button", { name: "Réinstaller" }) };
}

describe("Tooltip", () => {
  it("shows while focus is inside and describes the content", async () => {
    const { user, button } = setup();
    expect(screen.queryByRole("tooltip")).toBeNull();
    await user.tab();
    expect(button).toHaveFocus();
    const note = screen.getByRole("tooltip");
    expect(note).toHaveTextContent(NOTE);
    expect(button.parentElement).toHaveAttribute("aria-describedby", note.id);
    await user.tab();
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("shows while the pointer is over the content", async () => {
    const { user, button } = setup();
    await user.hover(button);
    expect(screen.getByRole("tooltip")).toBeInTheDocument();
    await user.unhover(button);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it.each([
    ["Escape", async () => userEvent.setup().keyboard("{Escape}")],
    ["a scroll in the page", async () => fireEvent.scroll(document.body)],
  ])("hides on %s", async (_, act) => {
    const { user } = setup();
    await user.tab();
    await act();
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
