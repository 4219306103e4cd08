import { render, screen } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { gameStore } from "../stores/game_store.svelte";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import OnboardingDialog from "./OnboardingDialog.svelte";

const OFFICIAL = { id: "minecraft", label: "Minecraft", full: true };
const PICTURE = { id: "accueil", url: "https://api.example/content/images/accueil.webp", bytes: 10 };

let native: FakeNative;

function show(handlers: CommandHandlers = {}) {
  native = fake_native({
    detect_import_sources: () => [OFFICIAL],
    get_welcome_image: () => null,
    mark_import_offered: () => null,
    ...handlers,
  });
  const onclose = vi.fn();
  render(OnboardingDialog, { onclose });
  return { user: userEvent.setup(), onclose };
}

const band_picture = () => screen.getByRole("dialog").querySelector("img:not([alt='Quorvel'])");

beforeEach(() => (gameStore.phase = "idle"));
afterEach(() => set_transport(null));

describe("the welcome dialog", () => {
  it("is a modal dialog named by its title, with the logo and the packaged picture", async () => {
    show();
    const dialog = screen.getByRole("dialog", { name: "Bienvenue sur le launcher officiel !" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(screen.getByRole("img", { name: "Quorvel" })).toBeInTheDocument();
    expect(screen.getByText("Mais d'abord, souhaitez-vous reprendre vos réglages ?")).toBeInTheDocument();
    await screen.findByText("Minecraft");
    expect(band_picture()?.getAttribute("src")).not.toBe(PICTURE.url);
  });

  it.each([
    ["a picture", () => PICTURE, PICTURE.url],
    ["a failure", () => Promise.reject({ kind: "network", message: "x" }), null],
  ])("shows the welcome picture after %s", async (_, get_welcome_image, expected) => {
    show({ get_welcome_image });
    const packaged = band_picture()?.getAttribute("src");
    expect(packaged).toBeTruthy();
    // The picture's answer comes before the sources', which are asked for after it.
    await screen.findByText("Minecraft");
    expect(band_picture()).toHaveAttribute("src", expected ?? packaged);
  });

  it("imports at the first click and stays open with what was taken", async () => {
    const { user, onclose } = show({
      import_from_source: () => ["Options et touches", "Configuration des mods (12)"],
    });
    await user.click(await screen.findByRole("button", { name: "Reprendre" }));
    expect(native.calls("import_from_source")).toEqual([{ id: "minecraft" }]);
    expect(await screen.findByRole("status")).toHaveTextContent("Repris : Options et touches, Configuration des mods (12).");
    expect(onclose).not.toHaveBeenCalled();
    expect(native.calls("mark_import_offered")).toEqual([]);
  });

  it("shows the command's message when the import fails", async () => {
    const { user } = show({
      import_from_source: () =>
        Promise.reject({ kind: "operation_failed", message: "Rien à importer : ni options, ni configuration de mods, ni shaders." }),
    });
    await user.click(await screen.findByRole("button", { name: "Reprendre" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Rien à importer : ni options, ni configuration de mods, ni shaders.");
    expect(screen.getByRole("status")).toHaveClass("text-qv-danger");
  });

  it("offers the file button when no launcher is found", async () => {
    show({ detect_import_sources: () => [] });
    expect(await screen.findByText("Aucun launcher détecté.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Choisir un fichier options.txt" })).toBeEnabled();
  });

  it.each([
    ["C'est parti !", (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "C'est parti !" }))],
    ["Escape", (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
  ])("leaves with %s, marking the offer made even when that fails", async (_, leave) => {
    const { user, onclose } = show({ mark_import_offered: () => Promise.reject("Command mark_import_offered not found") });
    await screen.findByText("Minecraft");
    await leave(user);
    expect(onclose).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(native.calls("mark_import_offered")).toEqual([{}]));
  });

  it("holds the keyboard: the focus on its first button, Tab going round its buttons", async () => {
    const { user } = show();
    // While the search runs, "C'est parti !" is its only button.
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "C'est parti !" }));
    await screen.findByRole("button", { name: "Reprendre" });
    const seen = [];
    for (let step = 0; step < 4; ++step) {
      await user.tab();
      seen.push(document.activeElement?.textContent?.trim());
    }
    expect(seen).toEqual(["Reprendre", "Choisir un fichier options.txt", "C'est parti !", "Reprendre"]);
  });
});
