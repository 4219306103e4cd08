import { render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { gameStore } from "../stores/game_store.svelte";
import type { CrashedMod } from "../bridge/records/game";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { dismiss_toast, toasts } from "../toasts.svelte";
import CrashDialog from "./CrashDialog.svelte";

const SODIUM: CrashedMod = { file: "sodium.jar", name: "Sodium" };
const IRIS: CrashedMod = { file: "iris.jar", name: "Iris Shaders" };

let native: FakeNative;

function crash(suspects: CrashedMod[], handlers: CommandHandlers = {}) {
  native = fake_native({ disable_personal_mods_after_crash: () => null, ...handlers });
  gameStore.personalCrash = suspects;
  render(CrashDialog);
  return userEvent.setup();
}

const dialog = () => screen.queryByRole("dialog", { name: "Minecraft a planté" });
const shown_toasts = () => toasts.map(({ message, tone }) => [message, tone]);

afterEach(() => {
  gameStore.personalCrash = null;
  set_transport(null);
  for (const shown of [...toasts]) dismiss_toast(shown.id);
});

describe("the crash dialog", () => {
  it("stays closed without a crash report", () => {
    native = fake_native();
    render(CrashDialog);
    expect(dialog()).toBeNull();
  });

  it.each([
    ["one suspect", [SODIUM], "Le journal du jeu cite ce mod personnel : Sodium.", "Désactivez-le puis relancez le jeu.", "Désactiver"],
    [
      "two suspects",
      [IRIS, SODIUM],
      "Le journal du jeu cite ces mods personnels : Iris Shaders, Sodium.",
      "Désactivez-les puis relancez le jeu.",
      "Désactiver",
    ],
    [
      "no suspect",
      [],
      "Vos mods personnels étaient chargés, l'un d'eux est peut-être en cause.",
      "Désactivez-les le temps de relancer le jeu, puis réactivez-les un par un dans les paramètres.",
      "Tout désactiver",
    ],
  ])("with %s says so and offers its button", (_, suspects, first, second, button) => {
    crash(suspects);
    const paragraphs = dialog()!.querySelectorAll("p");
    expect([...paragraphs].map((p) => p.textContent)).toEqual([first, second]);
    if (suspects.length > 0) expect(screen.getByText(suspects.map((mod) => mod.name).join(", ")).tagName).toBe("STRONG");
    const buttons = screen.getAllByRole("button").map((b) => b.textContent?.trim());
    expect(buttons).toEqual(["Plus tard", button]);
  });

  it.each([
    ["the suspects", [IRIS, SODIUM], "Désactiver", ["iris.jar", "sodium.jar"], "Mods désactivés."],
    ["every personal mod", [], "Tout désactiver", [], "Mods personnels désactivés."],
  ])("switches off %s, says so and closes", async (_, suspects, button, files, text) => {
    const user = crash(suspects);
    await user.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(dialog()).toBeNull());
    expect(native.calls("disable_personal_mods_after_crash")).toEqual([{ files }]);
    expect(shown_toasts()).toEqual([[text, "success"]]);
    expect(gameStore.personalCrash).toBeNull();
  });

  it("is busy while the mods are switched off, and stays open with a danger notice on failure", async () => {
    let fail: (error: unknown) => void = () => {};
    const user = crash([SODIUM], {
      disable_personal_mods_after_crash: () => new Promise((_, reject) => (fail = reject)),
    });
    await user.click(screen.getByRole("button", { name: "Désactiver" }));
    expect(screen.getByRole("button", { name: "Plus tard" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Désactiver" })).toHaveAttribute("aria-busy", "true");
    await user.keyboard("{Escape}");
    expect(dialog()).not.toBeNull();

    fail({ kind: "operation_failed", message: "Impossible de modifier les mods personnels." });
    await waitFor(() => expect(screen.getByRole("button", { name: "Plus tard" })).toBeEnabled());
    expect(dialog()).not.toBeNull();
    expect(shown_toasts()).toEqual([["Impossible de modifier les mods personnels.", "danger"]]);
  });

  it("falls back to its own text for a failure without a message", async () => {
    const user = crash([SODIUM], { disable_personal_mods_after_crash: () => Promise.reject("non") });
    await user.click(screen.getByRole("button", { name: "Désactiver" }));
    await waitFor(() => expect(shown_toasts()).toEqual([["Impossible de désactiver les mods.", "danger"]]));
  });

  it.each([
    ["Plus tard", (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Plus tard" }))],
    ["Escape", (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
  ])("closes on %s for this report only: the next report opens it again", async (_, close) => {
    const user = crash([SODIUM]);
    await close(user);
    await waitFor(() => expect(dialog()).toBeNull());
    expect(native.calls("disable_personal_mods_after_crash")).toEqual([]);

    gameStore.personalCrash = [SODIUM];
    await waitFor(() => expect(dialog()).not.toBeNull());
  });
});
