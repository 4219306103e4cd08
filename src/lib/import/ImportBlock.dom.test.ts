import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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
    [
      "a command's message",
      { kind: "operation_failed", message: "Fermez Minecraft avant d'importer des réglages." },
      "Fermez Minecraft avant d'importer des réglages.",
    ],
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

  it("reads Recherche… until the sources arrive, then lists them with what each one gives", async () => {
    let answer!: (sources: typeof SOURCES) => void;
    show(false, { detect_import_sources: () => new Promise((resolve) => (answer = resolve)) });
    expect(await screen.findByText("Recherche…")).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
    answer(SOURCES);
    expect(await screen.findByText("Minecraft")).toBeInTheDocument();
    expect(screen.getByText("Options, mods et shaders")).toBeInTheDocument();
    expect(screen.getByText("Lunar Client")).toBeInTheDocument();
    expect(screen.getByText("Options et touches")).toBeInTheDocument();
    expect(screen.queryByText("Recherche…")).toBeNull();
  });

  it("disables every import while one runs and shows the busy state on that one only", async () => {
    let finish!: (labels: string[]) => void;
    const user = show(false, { import_from_source: () => new Promise((resolve) => (finish = resolve)) });
    const [first, second] = await screen.findAllByRole("button", { name: "Reprendre" });
    await user.click(second);
    const file = screen.getByRole("button", { name: "Choisir un fichier options.txt" });
    expect(second).toHaveAttribute("aria-busy", "true");
    expect(first).not.toHaveAttribute("aria-busy");
    expect(file).not.toHaveAttribute("aria-busy");
    for (const button of [first, second, file]) expect(button).toBeDisabled();
    finish(["Options et touches"]);
    const done = await screen.findByText("Repris : Options et touches.");
    expect(done).toHaveAttribute("role", "status");
    expect(done).toHaveClass("text-qv-muted");
    for (const button of [first, second, file]) expect(button).toBeEnabled();
  });

  it("clears the last status when the file dialog is cancelled", async () => {
    const answers = [["Options et touches"], null];
    const user = show(false, { import_options_file: () => answers.shift() });
    const file = await screen.findByRole("button", { name: "Choisir un fichier options.txt" });
    await user.click(file);
    expect(await screen.findByRole("status")).toHaveTextContent("Repris : Options et touches.");
    await user.click(file);
    await vi.waitFor(() => expect(native.calls("import_options_file")).toHaveLength(2));
    await vi.waitFor(() => expect(file).toBeEnabled());
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the sources once the game has ended", async () => {
    gameStore.phase = "running";
    show(false);
    expect(await screen.findByText("Disponible quand Minecraft est fermé.")).toBeInTheDocument();
    gameStore.phase = "idle";
    expect(await screen.findByText("Minecraft")).toBeInTheDocument();
    expect(native.calls("detect_import_sources")).toHaveLength(1);
  });

  it("shows only the waiting line while the game is busy", async () => {
    gameStore.phase = "running";
    show(true);
    expect(await screen.findByText("Disponible quand Minecraft est fermé.")).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
  });
});
