import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import type { Settings } from "../bridge/records/settings";
import { gameStore } from "../stores/game_store.svelte";
import { updateStore } from "../stores/update_store.svelte";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { DEFAULT_SETTINGS } from "../testing/settings_fixture";
import SettingsPage from "./SettingsPage.svelte";
import { READY_STATUS } from "../testing/game_status_fixture";

let native: FakeNative;

// save_settings answers what a normalizing command would: its own values over what was sent.
function open(stored: Partial<Settings> = {}, handlers: CommandHandlers = {}, isStaff = false) {
  native = fake_native({
    get_settings: () => ({ ...DEFAULT_SETTINGS, ...stored }),
    save_settings: (args) => args.settings,
    get_game_status: () => READY_STATUS,
    open_game_folder: () => null,
    detect_import_sources: () => [],
    list_personal_mods: () => [],
    ...handlers,
  });
  render(SettingsPage, { isStaff });
  return userEvent.setup();
}

const loaded = () => screen.findByRole("heading", { name: "Performances" });
const slider = (name: string) => screen.getByRole<HTMLInputElement>("slider", { name });
const save_button = () => screen.getByRole("button", { name: /^Enregistr/ });
const last_saved = () => native.calls("save_settings").at(-1)?.settings as Settings;

function move(name: string, value: number) {
  return fireEvent.input(slider(name), { target: { value: String(value) } });
}

beforeEach(() => {
  gameStore.phase = "idle";
  updateStore.available = null;
  updateStore.installing = false;
});

afterEach(() => {
  set_transport(null);
  vi.useRealTimers();
});

describe("opening the Settings page", () => {
  it("shows Chargement… until the settings arrive, then the form and the version", async () => {
    let answer!: (settings: Settings) => void;
    open({}, { get_settings: () => new Promise((resolve) => (answer = resolve)) });
    expect(await screen.findByText("Chargement…")).toBeInTheDocument();
    answer(DEFAULT_SETTINGS);
    await loaded();
    expect(await screen.findByText("Version 1.12.3")).toBeInTheDocument();
    expect(save_button()).toBeDisabled();
  });

  it.each([
    [
      "a command's message",
      { kind: "operation_failed", message: "Dossier de configuration introuvable." },
      "Dossier de configuration introuvable.",
    ],
    ["a refusal of the shell", "Command get_settings not found", "Une erreur inattendue est survenue."],
  ])("shows only the error of a failed read: %s", async (_, error, text) => {
    open({}, { get_settings: () => Promise.reject(error) });
    const shown = await screen.findByText(text);
    expect(shown).toHaveClass("text-qv-danger");
    expect(screen.queryByRole("button", { name: "Enregistrer" })).toBeNull();
  });
});

describe("the memory sliders", () => {
  it.each([
    ["Mémoire au démarrage", 6144, { "Mémoire au démarrage": "6 Go", "Mémoire maximale": "6 Go" }],
    ["Mémoire maximale", 1536, { "Mémoire au démarrage": "1,5 Go", "Mémoire maximale": "1,5 Go" }],
    ["Mémoire maximale", 8192, { "Mémoire au démarrage": "2 Go", "Mémoire maximale": "8 Go" }],
  ])("moving %s to %i", async (name, value, amounts) => {
    open();
    await loaded();
    await move(name, value);
    for (const [label, text] of Object.entries(amounts)) {
      expect(slider(label).parentElement!.textContent).toContain(text);
    }
  });

  it("shows a stored amount beyond the range at the slider's end and saves it untouched", async () => {
    const user = open({ ramMaxMb: 32768 });
    await loaded();
    expect(slider("Mémoire maximale").value).toBe("16384");
    expect(screen.getByText("32 Go")).toBeInTheDocument();
    await user.click(screen.getByText("Plein écran"));
    await user.click(save_button());
    expect(last_saved().ramMaxMb).toBe(32768);
  });
});

describe("saving", () => {
  it("sends the whole form with sizes and paths made usable, then shows what was saved", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = open({ ramMinMb: 100 }, { save_settings: (args) => ({ ...args.settings, ramMinMb: 256 }) });
    await loaded();
    await user.type(screen.getByPlaceholderText("Vide : Java installé automatiquement (recommandé)"), "   ");
    await user.clear(screen.getByRole("spinbutton", { name: "Largeur" }));
    await user.click(screen.getByText("Ouvrir les logs au lancement"));
    await user.click(save_button());

    expect(last_saved()).toEqual({
      ...DEFAULT_SETTINGS,
      ramMinMb: 100,
      javaPath: null,
      windowWidth: 1280,
      openLogsOnLaunch: true,
    });
    expect(await screen.findByText("Paramètres enregistrés.")).toBeInTheDocument();
    expect(screen.getByText("0,3 Go")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Vide : Java installé automatiquement (recommandé)")).toHaveValue("");
    expect(save_button()).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Annuler les modifications" })).toBeNull();
    expect(native.calls("get_game_status")).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(2500);
    expect(screen.queryByText("Paramètres enregistrés.")).toBeNull();
  });

  it.each([
    [
      "a failed write",
      { kind: "operation_failed", message: "Dossier de configuration introuvable." },
      "Dossier de configuration introuvable.",
    ],
    ["a refusal of the shell", "invalid args `settings` for command `save_settings`: bad", "Impossible d'enregistrer les paramètres."],
  ])("shows %s under the action row and keeps the changes", async (_, error, text) => {
    const user = open({}, { save_settings: () => Promise.reject(error) });
    await loaded();
    await user.click(screen.getByText("Plein écran"));
    await user.click(save_button());
    const shown = await screen.findByText(text);
    expect(shown).toHaveClass("text-qv-danger");
    expect(shown.previousElementSibling).toContainElement(save_button());
    expect(save_button()).toBeEnabled();
    expect(screen.getByRole("button", { name: "Annuler les modifications" })).toBeInTheDocument();
    expect(native.calls("get_game_status")).toEqual([]);
  });

  // Each refusal of the command names one field: its text stands beside that field, which takes
  // the focus, and not under the action row.
  it.each([
    ["La mémoire maximale doit être comprise entre 512 Mo et 64 Go.", () => slider("Mémoire maximale")],
    ["Les arguments JVM sont trop longs.", () => screen.getByRole("textbox", { name: "Arguments JVM" })],
    ["Java est introuvable à l'emplacement indiqué.", () => screen.getByRole("textbox", { name: "Java" })],
    ["Le dossier du jeu doit être un chemin absolu.", () => screen.getByRole("textbox", { name: "Dossier d'installation du jeu" })],
  ])("shows the refusal %s beside its field", async (message, field) => {
    const user = open({}, { save_settings: () => Promise.reject({ kind: "operation_failed", message }) });
    await loaded();
    await user.click(screen.getByText("Plein écran"));
    await user.click(save_button());
    const shown = await screen.findByText(message);
    expect(shown).toHaveClass("text-qv-danger");
    expect(screen.getAllByText(message)).toHaveLength(1);
    expect(field().parentElement).toContainElement(shown);
    expect(field()).toHaveAttribute("aria-invalid", "true");
    expect(field()).toHaveAccessibleDescription(message);
    expect(field()).toHaveFocus();
    expect(save_button()).toBeEnabled();
  });

  it("takes the refusal away from its field at the next save", async () => {
    let refuse = true;
    const user = open(
      {},
      {
        save_settings: (args) =>
          refuse ? Promise.reject({ kind: "operation_failed", message: "Les arguments JVM sont trop longs." }) : args.settings,
      },
    );
    await loaded();
    await user.click(screen.getByText("Plein écran"));
    await user.click(save_button());
    const jvm = screen.getByRole("textbox", { name: "Arguments JVM" });
    await waitFor(() => expect(jvm).toHaveAttribute("aria-invalid", "true"));
    refuse = false;
    await user.click(save_button());
    expect(await screen.findByText("Paramètres enregistrés.")).toBeInTheDocument();
    expect(screen.queryByText("Les arguments JVM sont trop longs.")).toBeNull();
    expect(jvm).not.toHaveAttribute("aria-invalid");
  });

  it("shows the saving state while the command runs", async () => {
    const user = open({}, { save_settings: () => new Promise(() => {}) });
    await loaded();
    await user.click(screen.getByText("Plein écran"));
    await user.click(save_button());
    expect(save_button()).toHaveTextContent("Enregistrement…");
    expect(save_button()).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Annuler les modifications" })).toBeNull();
  });

  it("offers to undo the changes until the form equals the saved settings again", async () => {
    const user = open();
    await loaded();
    const java = screen.getByPlaceholderText("Vide : Java installé automatiquement (recommandé)");
    await user.type(java, "j");
    expect(screen.getByRole("button", { name: "Annuler les modifications" })).toBeInTheDocument();
    await user.clear(java);
    expect(screen.queryByRole("button", { name: "Annuler les modifications" })).toBeNull();

    await user.click(screen.getByText("Plein écran"));
    await user.click(screen.getByRole("button", { name: "Annuler les modifications" }));
    expect(screen.getByRole("checkbox", { name: "Plein écran" })).not.toBeChecked();
    expect(save_button()).toBeDisabled();
  });
});

describe("the form", () => {
  it("names the Java executable of this system", async () => {
    open();
    await loaded();
    expect(screen.getByText("Chemin complet de l'exécutable java.")).toBeInTheDocument();
    expect(screen.queryByText(/javaw/)).toBeNull();
  });

  it("disables the window size while in full screen", async () => {
    const user = open();
    await loaded();
    const width = screen.getByRole("spinbutton", { name: "Largeur" });
    expect(width).toBeEnabled();
    await user.click(screen.getByText("Plein écran"));
    expect(width).toBeDisabled();
    expect(screen.getByRole("spinbutton", { name: "Hauteur" })).toBeDisabled();
  });

  it.each([
    [false, false],
    [true, true],
  ])("with isStaff %s shows the personal mods and the beta channel: %s", async (isStaff, shown) => {
    const user = open({ staffRank: isStaff, betaChannel: false, personalModsEnabled: false }, {}, isStaff);
    await loaded();
    expect(screen.queryByText("Recevoir la bêta du modpack") !== null).toBe(shown);
    expect(screen.queryByText("Charger mes mods personnels") !== null).toBe(shown);
    await user.click(screen.getByText("Plein écran"));
    await user.click(save_button());
    expect(last_saved()).toMatchObject({ staffRank: isStaff, betaChannel: false, personalModsEnabled: false });
  });

  it("saves the personal-mods switch with the form", async () => {
    const user = open({ staffRank: true }, {}, true);
    await loaded();
    await user.click(screen.getByRole("switch", { name: "Charger mes mods personnels" }));
    await user.click(save_button());
    expect(last_saved().personalModsEnabled).toBe(false);
  });

  it.each([
    ["Ouvrir le dossier du jeu", false],
    ["Ouvrir les logs", true],
  ])("%s opens the game folder with logs %s", async (name, logs) => {
    const user = open({}, { open_game_folder: () => Promise.reject({ kind: "operation_failed", message: "non" }) });
    await loaded();
    await user.click(screen.getByRole("button", { name }));
    expect(native.calls("open_game_folder")).toEqual([{ logs }]);
    expect(screen.queryByText("non")).toBeNull();
  });
});

describe("the import card", () => {
  it("lists the sources under its heading and asks before replacing the options", async () => {
    const user = open(
      {},
      {
        detect_import_sources: () => [{ id: "prism", label: "Prism Launcher", full: false }],
        import_from_source: () => ["Options et touches"],
      },
    );
    expect(await screen.findByRole("heading", { name: "Reprendre mes réglages" })).toBeInTheDocument();
    expect(screen.getByText("Depuis Minecraft, Lunar ou un autre launcher.")).toBeInTheDocument();
    await user.click(await screen.findByRole("button", { name: "Reprendre" }));
    expect(screen.getByText("Remplacer vos options ?")).toBeInTheDocument();
    expect(native.calls("import_from_source")).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(screen.queryByText("Remplacer vos options ?")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Reprendre" }));
    await user.click(screen.getByRole("button", { name: "Confirmer" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Repris : Options et touches.");
    expect(native.calls("import_from_source")).toEqual([{ id: "prism" }]);
  });
});

describe("the update check", () => {
  it.each([
    ["finds nothing", () => null, true],
    ["finds an update", () => ({ version: "1.13.0", notes: null, blocked: null }), false],
    ["fails", () => Promise.reject({ kind: "operation_failed", message: "Impossible de chercher une mise à jour." }), false],
  ])("says the launcher is up to date only when the check %s: %s", async (_, check_launcher_update, up_to_date) => {
    const user = open({}, { check_launcher_update });
    await loaded();
    await user.click(screen.getByRole("button", { name: "Vérifier les mises à jour" }));
    await screen.findByRole("button", { name: "Vérifier les mises à jour" });
    expect(screen.queryByText("Vous êtes à jour.") !== null).toBe(up_to_date);
  });

  it("says nothing of a background check that found nothing", async () => {
    open({}, { check_launcher_update: () => null });
    await loaded();
    await expect(updateStore.check()).resolves.toBe(true);
    expect(screen.queryByText("Vous êtes à jour.")).toBeNull();
  });

  it("reads Recherche… and is disabled while checking", async () => {
    const user = open({}, { check_launcher_update: () => new Promise(() => {}) });
    await loaded();
    await user.click(screen.getByRole("button", { name: "Vérifier les mises à jour" }));
    expect(screen.getByRole("button", { name: "Recherche…" })).toBeDisabled();
  });

  it("is disabled while an update installs", async () => {
    updateStore.installing = true;
    open();
    await loaded();
    expect(screen.getByRole("button", { name: "Vérifier les mises à jour" })).toBeDisabled();
  });
});
