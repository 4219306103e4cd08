import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import PersonalModsPanel from "./PersonalModsPanel.svelte";

const MOD = { file: "minimap.jar", name: "Minimap", version: "1.0", size: 2048, enabled: true, issues: [] };

let native: FakeNative;

function show(locked: boolean, handlers: CommandHandlers = {}) {
  native = fake_native({ list_personal_mods: () => [MOD], ...handlers });
  render(PersonalModsPanel, { locked });
  return userEvent.setup();
}

afterEach(() => set_transport(null));

describe("the personal-mods panel", () => {
  it("locks the changes while the game is busy but not the folder", async () => {
    show(true);
    expect(await screen.findByText("Minimap")).toBeInTheDocument();
    expect(screen.getByText(/Disponible quand Minecraft est fermé\./)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Ajouter des mods" })).toBeDisabled();
    expect(screen.getByRole("switch", { name: "Désactiver Minimap" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Retirer Minimap" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Ouvrir le dossier" })).toBeEnabled();
  });

  it("replaces the list with the command's answer after a switch", async () => {
    const user = show(false, { set_personal_mod_enabled: () => [{ ...MOD, enabled: false }] });
    await user.click(await screen.findByRole("switch", { name: "Désactiver Minimap" }));
    expect(native.calls("set_personal_mod_enabled")).toEqual([{ file: "minimap.jar", enabled: false }]);
    expect(await screen.findByText("Désactivé")).toBeInTheDocument();
  });

  it.each([
    ["a command's message", { kind: "operation_failed", message: "Les mods personnels sont réservés au staff." }, "Les mods personnels sont réservés au staff."],
    ["a refusal of the shell", "Command list_personal_mods not found", "Impossible de modifier les mods personnels."],
  ])("shows %s when the first listing fails", async (_, error, text) => {
    show(false, { list_personal_mods: () => Promise.reject(error) });
    expect(await screen.findByText(text)).toHaveClass("text-qv-danger");
    expect(screen.getByText("Aucun mod personnel.")).toBeInTheDocument();
  });
});
