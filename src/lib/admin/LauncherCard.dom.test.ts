import { render, screen, waitFor, within } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { ActionRunner } from "./action_runner.svelte";
import LauncherCard from "./LauncherCard.svelte";

let native: FakeNative;
let runner: ActionRunner;

function show(handlers: CommandHandlers = {}) {
  runner = new ActionRunner();
  native = fake_native(handlers);
  render(LauncherCard, { runner });
  return { user: userEvent.setup() };
}

// Settles once the card has read what it shows.
const loaded = () =>
  waitFor(() => {
    expect(native.calls("admin_get_launcher_history")).toHaveLength(1);
    expect(runner.busy).toBe(false);
  });

afterEach(() => set_transport(null));

describe("the launcher card", () => {
  it.each([
    [[], ["Aucune version du launcher publiée."], []],
    [
      [
        { version: "1.12.3", publishedAt: "2025-11-20", notes: "Correctifs.\nConnexion plus rapide." },
        { version: "1.12.2", publishedAt: "2025-10-02", notes: "" },
      ],
      ["Version 1.12.3 · 20 novembre 2025", "Correctifs.\nConnexion plus rapide."],
      ["1.12.3 · 20 novembre 2025 Correctifs.\nConnexion plus rapide.", "1.12.2 · 2 octobre 2025"],
    ],
  ])("the launcher card shows the latest version, and every version once opened", async (entries, shown, opened) => {
    const { user } = show({ admin_get_launcher_history: () => ({ entries }) });
    const launcher = screen.getByRole("heading", { name: "Launcher" }).closest(".card") as HTMLElement;
    await loaded();
    for (const text of shown) expect(launcher.textContent).toContain(text);
    expect(launcher.querySelectorAll("li")).toHaveLength(0);
    await user.click(within(launcher).getByRole("button", { name: "Historique du launcher" }));
    expect([...launcher.querySelectorAll("li")].map((item) => item.textContent?.replace(/ +/g, " ").trim())).toEqual(opened);
    if (opened.length > 0) expect(launcher).toHaveTextContent("Le journal commence à la première version publiée.");
    await user.click(within(launcher).getByRole("button", { name: "Historique du launcher" }));
    expect(launcher.querySelectorAll("li")).toHaveLength(0);
  });
});
