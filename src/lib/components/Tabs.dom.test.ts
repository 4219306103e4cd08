import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { expect, it } from "vitest";
import Tabs from "./Tabs.svelte";

it("selects a tab by a click and shows the counts", async () => {
  render(Tabs, {
    label: "Sections",
    value: "mods",
    tabs: [
      { id: "mods", label: "Mods", count: 3 },
      { id: "logs", label: "Journaux" },
    ],
  });
  expect(screen.getByRole("tablist", { name: "Sections" })).toBeInTheDocument();
  const mods = screen.getByRole("tab", { name: "Mods 3" });
  const logs = screen.getByRole("tab", { name: "Journaux" });
  expect(mods).toHaveAttribute("aria-selected", "true");
  await userEvent.setup().click(logs);
  expect(logs).toHaveAttribute("aria-selected", "true");
  expect(mods).toHaveAttribute("aria-selected", "false");
});
