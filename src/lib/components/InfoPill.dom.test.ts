import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { expect, it } from "vitest";
import InfoPill from "./InfoPill.svelte";

it("shows its note while it has the keyboard focus", async () => {
  render(InfoPill, {
    tone: "gold",
    icon: "seasons",
    label: "Vainqueur",
    headline: "Saison 4",
    description: "Première place du classement.",
  });
  const user = userEvent.setup();
  expect(screen.queryByRole("tooltip")).toBeNull();
  await user.tab();
  const note = screen.getByRole("tooltip");
  expect(note).toHaveTextContent("Vainqueur");
  expect(note).toHaveTextContent("Saison 4");
  expect(note).toHaveTextContent("Première place du classement.");
  expect(screen.getByRole("button", { name: "Vainqueur" })).toHaveAttribute("aria-describedby", note.id);
  await user.tab();
  expect(screen.queryByRole("tooltip")).toBeNull();
});
