import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { gameStore } from "../stores/game_store.svelte";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import ImportBlock from "./ImportBlock.svelte";

const SOURCES = [
  { id: "minecraft", label: "Minecraft", full: true },
  { id: "lunar", label: "Lunar Client", full: false },
];

let native: FakeNative;

function show(confirm: boolean, handlers: CommandHandlers = {}) {
  native = fake_native({ detect_import_sources: () => SOURCES, ...handlers });
  render(ImportBlock, { confirm });
  return userEvent.setup();
}

beforeEach(() => (gameStore.phase = "idle"));
afterEach(() => set_transport(null));

describe("the import block", () => {
  it("asks to confirm one row at a time when confirming is on", async () => {
    const user = show(true, { import_from_source: () => ["Options et touches", "Shaders"] });
    const [first, second] = await screen.findAllByRole("button", { name: "Reprendre" });
    await user.click(first);
    expect(screen.getByText("Remplacer vos options ?")).toBeInTheDocument();
    await user.click(second);
    expect(screen.getAllByText("Remplacer vos options ?")).toHaveLength(1);
    await user.click(screen.getByRole("button", { name: "Confirmer" }));
    expect(native.calls("import_from_source")).toEqual([{ id: "lunar" }]);
    expect(await screen.findByRole("status")).toHaveTextContent("Repris : Options et touches, Shaders.");
  });

  it.each([
    ["a command's message", { kind: "operation_failed", message: "Fermez Minecraft avant d'importer des réglages." }, "Fermez Minecraft avant d'importer des réglages."],
    ["a refusal of the shell", "Command import_from_source not found", "L'import a échoué."],
  ])("imports at once without confirming and shows %s in red", async (_, error, text) => {
    const user = show(false, { import_from_source: () => Promise.reject(error) });
    await user.click((await screen.findAllByRole("button", { name: "Reprendre" }))[0]);
    expect(await screen.findByRole("status")).toHaveTextContent(text);
    expect(screen.getByRole("status")).toHaveClass("text-qv-danger");
  });

  it.each([
    ["a failed detection", () => Promise.reject("Command detect_import_sources not found")],
    ["no source", () => []],
  ])("shows Aucun launcher détecté. and the file button after %s", async (_, detect_import_sources) => {
    const user = show(false, { detect_import_sources, import_options_file: () => null });
    expect(await screen.findByText("Aucun launcher détecté.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Choisir un fichier options.txt" }));
    expect(native.calls("import_options_file")).toEqual([{}]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows only the waiting line while the game is busy", async () => {
    gameStore.phase = "running";
    show(true);
    expect(await screen.findByText("Disponible quand Minecraft est fermé.")).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
  });
});
