import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { createRawSnippet } from "svelte";
import { expect, it } from "vitest";
import Checkbox from "./Checkbox.svelte";

const caption = createRawSnippet(() => ({ render: () => `<span>Plein écran</span>` }));

it.each([
  ["Space once", " ", true],
  ["Space twice", "  ", false],
])("toggles from the keyboard: %s", async (_, keys, expected) => {
  render(Checkbox, { children: caption });
  const box = screen.getByRole("checkbox", { name: "Plein écran" });
  const user = userEvent.setup();
  await user.tab();
  expect(box).toHaveFocus();
  await user.keyboard(keys);
  expect((box as HTMLInputElement).checked).toBe(expected);
});

it("stays unchanged when disabled", async () => {
  render(Checkbox, { children: caption, disabled: true });
  await userEvent.setup().click(screen.getByText("Plein écran"));
  expect(screen.getByRole("checkbox")).not.toBeChecked();
});
