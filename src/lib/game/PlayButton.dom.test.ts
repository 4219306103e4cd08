import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { gameStore } from "../stores/game_store.svelte";
import type { GamePhase, GameStatus } from "../bridge/records/game";
import { fake_clock, type FakeClock } from "../testing/fake_clock";
import { fake_native, type FakeNative } from "../testing/fake_native";
import PlayButton from "./PlayButton.svelte";
import { version_line } from "./play_button";

const ALEX = { uuid: "uuid-alex", username: "Alex" };

function status(install: GameStatus["install"], fields: Partial<GameStatus> = {}): GameStatus {
  const installed = install === "ready" || install === "update_available";
  return {
    install,
    phase: "idle",
    minecraftVersion: install === "unavailable" ? null : "1.21.1",
    revision: install === "unavailable" ? null : 12,
    installedRevision: installed ? (install === "ready" ? 12 : 11) : null,
    version: null,
    installedVersion: null,
    message: null,
    ...fields,
  };
}

let native: FakeNative;
let clock: FakeClock;
const open_logs = gameStore.openLogs;

beforeEach(() => {
  native = fake_native({
    get_game_status: () => status("ready"),
    install_game: () => null,
    launch_game: () => null,
    get_settings: () => ({ openLogsOnLaunch: false }),
  });
  clock = fake_clock();
});

afterEach(() => {
  gameStore.reset();
  gameStore.phase = "idle";
  gameStore.openLogs = open_logs;
  set_transport(null);
});

function show(props: { canPlay?: boolean; settingsActive?: boolean } = {}) {
  const onSettings = vi.fn();
  const { container } = render(PlayButton, {
    profile: ALEX,
    canPlay: true,
    settingsActive: false,
    onSettings,
    clock,
    ...props,
  });
  return {
    onSettings,
    notice: () => container.querySelector(":scope > div > p:last-child"),
    versionLine: () => container.querySelector(":scope > div > p:first-child"),
  };
}

const settings_button = () => screen.queryByRole("button", { name: "Paramètres" });
const fill = () => screen.queryByRole("progressbar", { name: "Préparation du jeu" });
const play_button = () => screen.getAllByRole("button")[0];
const text_of = (element: Element | null) => element?.textContent?.replace(/\s+/g, " ").trim() ?? null;

describe("the button", () => {
  it.each([
    ["not installed", "idle", status("not_installed"), true, "Installer", false, false],
    ["an update offered", "idle", status("update_available"), true, "Mettre à jour", false, true],
    ["a ready game", "idle", status("ready"), true, "Jouer", false, false],
    ["an unavailable game", "idle", status("unavailable"), true, "Indisponible", true, true],
    ["no status yet", "idle", null, true, "Jouer", true, false],
    ["a running game", "running", status("ready"), true, "En cours…", true, false],
    ["a running game whose modpack moved on", "running", status("update_available"), true, "En cours…", true, false],
    ["a player who may not play", "idle", status("ready"), false, "Jouer", true, false],
    ["a player who may not play, not installed", "idle", status("not_installed"), false, "Installer", true, false],
  ] as const)("with %s reads its text, enabled or not, in its size", (_, phase, game, canPlay, text, disabled, small) => {
    gameStore.phase = phase;
    gameStore.status = game;
    show({ canPlay });
    const button = screen.getByRole("button", { name: text });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    expect(button).toHaveClass(small ? "text-sm" : "text-lg");
    expect(button).not.toHaveClass(small ? "text-lg" : "text-sm");
    expect(button.getAttribute("aria-busy")).toBeNull();
    expect(fill()).toBeNull();
  });

  it.each([
    ["not_installed", "install_game"],
    ["update_available", "install_game"],
    ["ready", "launch_game"],
  ] as const)("for %s runs %s with the player's profile", async (install, command) => {
    gameStore.status = status(install);
    show();
    await fireEvent.click(play_button());
    await vi.waitFor(() => expect(native.calls(command)).toEqual([{ profile: ALEX }]));
    expect(native.calls(command === "install_game" ? "launch_game" : "install_game")).toEqual([]);
  });

  it.each([
    ["idle", false, true, "page"],
    ["idle", false, false, null],
    ["preparing", true, false, null],
    ["running", true, true, null],
  ] as const)("in phase %s the settings button is hidden: %s", async (phase, hidden, settingsActive, current) => {
    gameStore.phase = phase;
    gameStore.status = status("ready");
    const { onSettings } = show({ settingsActive });
    const button = settings_button();
    if (hidden) {
      expect(button).toBeNull();
      expect(screen.getByTitle("Paramètres").parentElement).toHaveProperty("inert", true);
      return;
    }
    expect(button!.getAttribute("title")).toBe("Paramètres");
    expect(button!.getAttribute("aria-current")).toBe(current);
    await fireEvent.click(button!);
    expect(onSettings).toHaveBeenCalledTimes(1);
  });

  it("draws the settings button as a toothed wheel around a hub", () => {
    show();
    const [wheel, hub] = [...settings_button()!.querySelectorAll("path")].map((path) => path.getAttribute("d")!);
    // The wheel's corners by their distance from the centre: the teeth's tips, and the rim between.
    const corners = [...wheel.matchAll(/[ML](-?[\d.]+) (-?[\d.]+)/g)].map(([, x, y]) => Math.hypot(Number(x) - 12, Number(y) - 12));
    const tips = corners.filter((distance) => distance > 8);
    const rim = corners.filter((distance) => distance <= 8);
    expect(wheel).toMatch(/z$/);
    expect(tips.length).toBeGreaterThanOrEqual(12);
    for (const tip of tips) expect(tip).toBeCloseTo(tips[0], 1);
    for (const corner of rim) expect(corner).toBeCloseTo(rim[0], 1);
    expect(rim[0]).toBeLessThan(tips[0] - 1.5);
    const [x, y] = hub
      .match(/^M(-?[\d.]+) (-?[\d.]+)/)!
      .slice(1)
      .map(Number);
    expect(Math.hypot(x - 12, y - 12)).toBeLessThan(rim[0] - 2);
  });
});

describe("the version line", () => {
  it.each([
    ["a ready game", status("ready", { version: "2.4.0", installedVersion: "2.4.0" }), "v2.4.0"],
    [
      "an update to a revision without version",
      status("update_available", { installedRevision: 7, installedVersion: "1.3", revision: 8 }),
      "v1.3 → n°8",
    ],
    [
      "an update from a revision without version",
      status("update_available", { installedRevision: 7, revision: 8, version: "2.0" }),
      "n°7 → v2.0",
    ],
    [
      "a rollback",
      status("update_available", { installedRevision: 9, installedVersion: "3.0", revision: 8, version: "2.9" }),
      "v3.0 → v2.9",
    ],
    ["nothing installed", status("not_installed", { revision: 8, version: "2.0" }), "v2.0"],
    ["an empty version text", status("ready", { version: "", installedVersion: "" }), "n°12"],
    ["a game installed at another revision but ready", status("ready", { installedVersion: "2.4.0", version: "2.5.0" }), "v2.4.0"],
    ["an unavailable game", status("unavailable"), null],
    ["no status", null, null],
  ])("for %s reads %s", (_, game, line) => {
    expect(version_line(game)).toBe(line);
  });

  it("is drawn above the button", () => {
    gameStore.status = status("update_available", { installedRevision: 7, installedVersion: "1.3", revision: 8 });
    const { versionLine } = show();
    expect(text_of(versionLine())).toBe("v1.3 → n°8");
  });
});

describe("the line under the button", () => {
  const UNAVAILABLE = status("unavailable", { message: "Le jeu n'est pas encore disponible : aucun modpack n'a été publié." });

  it.each([
    ["an error first", "Échec du téléchargement.", { code: 1 }, false, UNAVAILABLE, "Échec du téléchargement. Voir les logs", true],
    [
      "a crash with its code",
      null,
      { code: 1 },
      false,
      UNAVAILABLE,
      "Minecraft s'est arrêté de façon inattendue (code 1). Voir les logs",
      true,
    ],
    [
      "a crash with no code",
      null,
      { code: null },
      true,
      status("ready"),
      "Minecraft s'est arrêté de façon inattendue. Voir les logs",
      true,
    ],
    ["the season's players only", null, null, false, UNAVAILABLE, "Réservé aux joueurs de la saison en cours.", false],
    ["the unavailable game's message", null, null, true, UNAVAILABLE, UNAVAILABLE.message, false],
    ["nothing for an unavailable game without message", null, null, true, status("unavailable"), null, false],
    ["nothing for a ready game", null, null, true, status("ready"), null, false],
  ] as const)("shows %s", async (_, error, crash, canPlay, game, text, logs) => {
    gameStore.openLogs = vi.fn();
    gameStore.error = error;
    gameStore.crash = crash;
    gameStore.status = game;
    const { notice } = show({ canPlay });
    expect(text_of(notice())).toBe(text);
    const button = screen.queryByRole("button", { name: "Voir les logs" });
    expect(button !== null).toBe(logs);
    if (!button) return;
    await fireEvent.click(button);
    expect(gameStore.openLogs).toHaveBeenCalledTimes(1);
  });
});

describe("the progress fill", () => {
  function preparing() {
    gameStore.status = status("not_installed");
    gameStore.phase = "preparing";
    gameStore.progress = { label: "Préparation", percent: null };
  }

  function progress(label: string, percent: number | null) {
    gameStore.progress = { label, percent };
    flushSync();
  }

  function advance(ms: number) {
    clock.advance(ms);
    flushSync();
  }

  function settle() {
    clock.settle();
    flushSync();
  }

  it("shows the preparation with no percent before the first progress, in a busy button", () => {
    preparing();
    show();
    const bar = fill()!;
    expect(text_of(play_button())).toBe("Préparation");
    expect(play_button().getAttribute("aria-busy")).toBe("true");
    expect(play_button()).toBeDisabled();
    expect(bar.getAttribute("aria-valuenow")).toBe("0");
    expect(bar.getAttribute("aria-valuemin")).toBe("0");
    expect(bar.getAttribute("aria-valuemax")).toBe("100");
    expect(settings_button()).toBeNull();
  });

  it.each([
    [10.5, "10 %", "11"],
    [37.25, "37 %", "37"],
    [99.9, "99 %", "100"],
    [0, "0 %", "0"],
  ])("shows %s as %s, valued %s", (percent, text, value) => {
    clock.reduced = true;
    preparing();
    show();
    progress("Téléchargement du jeu", percent);
    expect(text_of(play_button())).toBe(`Téléchargement du jeu ${text}`);
    expect(fill()!.getAttribute("aria-valuenow")).toBe(value);
    expect((fill() as HTMLElement).style.width).toBe(`${percent}%`);
  });

  it("eases towards the progress and never moves back", () => {
    preparing();
    show();
    progress("Vérification du jeu", 40);
    advance(450);
    expect(text_of(play_button())).toBe(`Vérification du jeu ${Math.floor(40 * (1 - Math.exp(-1)))} %`);
    settle();
    expect(text_of(play_button())).toBe("Vérification du jeu 40 %");
    progress("Installation des mods", 20);
    settle();
    expect(text_of(play_button())).toBe("Installation des mods 40 %");
    expect((fill() as HTMLElement).style.width).toBe("40%");
  });

  it("runs to 100 % once the install ended, holds a quarter second, then shows the new status", async () => {
    preparing();
    show();
    progress("Finalisation", 96);
    settle();
    gameStore.phase = "idle";
    gameStore.progress = null;
    gameStore.status = status("ready");
    flushSync();
    expect(fill()).not.toBeNull();
    expect(play_button()).toBeDisabled();
    expect(settings_button()).toBeNull();
    settle();
    expect(fill()!.getAttribute("aria-valuenow")).toBe("100");
    advance(249);
    expect(fill()).not.toBeNull();
    advance(1);
    expect(fill()).toBeNull();
    expect(screen.getByRole("button", { name: "Jouer" })).toBeEnabled();
    expect(settings_button()).not.toBeNull();
  });

  it("drops the fill at once when the install failed", () => {
    preparing();
    show();
    progress("Téléchargement du jeu", 30);
    settle();
    gameStore.phase = "idle";
    gameStore.progress = null;
    flushSync();
    advance(16);
    expect(fill()).not.toBeNull();
    gameStore.error = "Échec du téléchargement.";
    flushSync();
    expect(fill()).toBeNull();
    expect(screen.getByRole("button", { name: "Installer" })).toBeEnabled();
  });

  it("starts the next operation's fill from empty", () => {
    preparing();
    show();
    progress("Finalisation", 96);
    settle();
    gameStore.phase = "idle";
    gameStore.progress = null;
    flushSync();
    settle();
    advance(250);
    preparing();
    flushSync();
    progress("Vérification du jeu", 5);
    settle();
    expect(text_of(play_button())).toBe("Vérification du jeu 5 %");
  });

  it.each([
    ["preparing", "Démarrage du jeu", 100, true],
    ["running", "Démarrage du jeu", 100, true],
    ["running", null, null, false],
  ] as const)("in phase %s with progress %s at %s, shows the fill: %s", (phase: GamePhase, label, percent, shown) => {
    gameStore.status = status("ready");
    gameStore.phase = phase;
    gameStore.progress = label === null ? null : { label, percent };
    show();
    expect(fill() !== null).toBe(shown);
    if (!shown) expect(screen.getByRole("button", { name: "En cours…" })).toBeDisabled();
  });
});
