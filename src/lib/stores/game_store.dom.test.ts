import { afterEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { fail, fake_native, NETWORK_ERROR } from "../testing/fake_native";
import { dismiss_toast, toasts } from "../toasts.svelte";
import { gameStore, removed_mods_text } from "./game_store.svelte";
import type { GameStatus } from "../bridge/records/game";
import { READY_STATUS } from "../testing/game_status_fixture";

const READY = READY_STATUS;
const UNAVAILABLE: GameStatus = { ...READY, install: "unavailable", message: "Modpack introuvable." };
const PLACEHOLDER = { label: "Préparation", percent: null };

const ALEX = { uuid: "uuid-alex", username: "Alex" };
const open_logs = gameStore.openLogs;

afterEach(() => {
  gameStore.stop();
  gameStore.reset();
  gameStore.phase = "idle";
  gameStore.openLogs = open_logs;
  set_transport(null);
});

describe("removed_mods_text", () => {
  it.each([
    [[], null],
    [["Sodium"], "Sodium existe déjà dans le modpack, il est retiré de vos mods personnels."],
    [["Sodium", "Iris"], "Sodium, Iris existent déjà dans le modpack, ils sont retirés de vos mods personnels."],
  ])("%o", (names, text) => {
    expect(removed_mods_text(names)).toBe(text);
  });
});

// What a failed status request leaves: no version known, the failure's text as the message.
const failed = (message: string): GameStatus => ({
  install: "unavailable",
  phase: "idle",
  minecraftVersion: null,
  revision: null,
  installedRevision: null,
  version: null,
  installedVersion: null,
  message,
});

describe("refresh", () => {
  const failing = fail(NETWORK_ERROR);

  it.each([
    ["a failure, in the foreground", READY, failing, false, failed(NETWORK_ERROR.message)],
    ["a failure, in the background, over a known status", READY, failing, true, READY],
    ["an unavailable answer, in the background, over a known status", READY, () => UNAVAILABLE, true, READY],
    ["an unavailable answer, in the foreground", READY, () => UNAVAILABLE, false, UNAVAILABLE],
    ["a failure, in the background, with no status yet", null, failing, true, failed(NETWORK_ERROR.message)],
    ["an answer, in the background, over an unavailable status", UNAVAILABLE, () => READY, true, READY],
    ["a refusal of the shell", null, undefined, false, failed("Une erreur inattendue est survenue.")],
  ] as const)("after %s", async (_, before, get_game_status, background, after) => {
    fake_native(get_game_status ? { get_game_status } : {});
    gameStore.status = before;
    await gameStore.refresh({ background });
    expect(gameStore.status).toEqual(after);
  });

  it("gives a failed foreground request's status the phase the page knows", async () => {
    fake_native({ get_game_status: failing });
    gameStore.phase = "running";
    await gameStore.refresh();
    expect(gameStore.status).toEqual({ ...failed(NETWORK_ERROR.message), phase: "running" });
  });

  it("never lowers its phase from a status", async () => {
    fake_native({ get_game_status: () => READY });
    gameStore.phase = "preparing";
    await gameStore.refresh();
    expect(gameStore.phase).toBe("preparing");
  });

  it("keeps the phase of a game-state event that arrived while the status was on its way", async () => {
    let answer: (status: GameStatus) => void = () => {};
    const fake = fake_native({ get_game_status: () => new Promise<GameStatus>((resolve) => (answer = resolve)) });
    await gameStore.start();
    const refreshed = gameStore.refresh();
    fake.emit("game-state", { phase: "idle", exitCode: 1, crashed: true });
    answer({ ...READY, phase: "running" });
    await refreshed;
    expect(gameStore.phase).toBe("idle");
    gameStore.stop();
  });

  it("takes the phase of a game already running", async () => {
    fake_native({ get_game_status: () => ({ ...READY, phase: "running" }) });
    await gameStore.refresh();
    expect(gameStore.phase).toBe("running");
    gameStore.phase = "idle";
  });
});

describe("events", () => {
  const EVENTS = ["game-state", "game-progress", "personal-mods-removed", "personal-mods-crash"];

  async function started() {
    const fake = fake_native();
    await gameStore.start();
    return fake;
  }

  it("subscribes to the game's four events in order, and lets them go on stop", async () => {
    const fake = await started();
    const kinds = (kind: string) =>
      fake.messages.flatMap((message) => (message.kind === kind && "event" in message ? [message.event] : []));
    expect(kinds("listen")).toEqual(EVENTS);
    gameStore.stop();
    expect(kinds("unlisten").sort()).toEqual([...EVENTS].sort());
    fake.emit("game-state", { phase: "running", exitCode: null, crashed: false });
    fake.emit("game-progress", { label: "Finalisation", percent: 90 });
    expect(gameStore.phase).toBe("idle");
    expect(gameStore.progress).toBeNull();
  });

  const SHOWN = { label: "Finalisation", percent: 93 };

  it.each([
    ["preparing", { phase: "preparing", exitCode: null, crashed: false }, SHOWN, { code: 3 }],
    ["running", { phase: "running", exitCode: null, crashed: false }, SHOWN, { code: 3 }],
    ["idle after a clean end", { phase: "idle", exitCode: 0, crashed: false }, null, null],
    ["idle after a crash", { phase: "idle", exitCode: 1, crashed: true }, null, { code: 1 }],
    ["idle after a crash with no exit code", { phase: "idle", exitCode: null, crashed: true }, null, { code: null }],
  ] as const)("follows a game-state %s", async (_, payload, progress, crash) => {
    const fake = await started();
    gameStore.progress = SHOWN;
    gameStore.crash = { code: 3 };
    fake.emit("game-state", payload);
    expect(gameStore.phase).toBe(payload.phase);
    expect(gameStore.progress).toEqual(progress);
    expect(gameStore.crash).toEqual(crash);
  });

  it("keeps each progress report as received, lower ones included", async () => {
    const fake = await started();
    fake.emit("game-progress", { label: "Téléchargement du jeu", percent: 45.5 });
    expect(gameStore.progress).toEqual({ label: "Téléchargement du jeu", percent: 45.5 });
    fake.emit("game-progress", { label: "Finalisation", percent: null });
    expect(gameStore.progress).toEqual({ label: "Finalisation", percent: null });
  });

  it("keeps the mods suspected of a crash and tells about removed ones", async () => {
    const fake = await started();
    const suspects = [{ file: "sodium.jar", name: "Sodium" }];
    fake.emit("personal-mods-crash", suspects);
    expect(gameStore.personalCrash).toEqual(suspects);
    fake.emit("personal-mods-removed", ["Sodium"]);
    const shown = toasts.at(-1)!;
    expect(shown).toMatchObject({ message: removed_mods_text(["Sodium"]), tone: "neutral" });
    dismiss_toast(shown.id);
  });

  it("clears what belongs to the player on reset, but not the phase", () => {
    gameStore.status = READY;
    gameStore.phase = "running";
    gameStore.progress = { label: "Démarrage du jeu", percent: 100 };
    gameStore.error = "Échec.";
    gameStore.crash = { code: 1 };
    gameStore.personalCrash = [];
    gameStore.reset();
    expect(gameStore).toMatchObject({
      status: null,
      phase: "running",
      progress: null,
      error: null,
      crash: null,
      personalCrash: null,
    });
  });
});

describe("operations", () => {
  const REFUSED = { kind: "operation_failed", message: "Une opération est déjà en cours." };

  const run = (operation: "install" | "play") => (operation === "install" ? gameStore.install(ALEX) : gameStore.play(ALEX));

  it.each([
    ["install", "install_game", () => null, null],
    ["install", "install_game", fail(NETWORK_ERROR), NETWORK_ERROR.message],
    ["install", "install_game", fail("Command install_game not found"), "L'installation a échoué."],
    ["install", "install_game", fail({ kind: "io" }), "L'installation a échoué."],
    ["play", "launch_game", () => null, null],
    ["play", "launch_game", fail(REFUSED), REFUSED.message],
    ["play", "launch_game", undefined, "Le lancement a échoué."],
  ] as const)("%s calls %s, keeps its error, then refreshes in the foreground", async (operation, command, handler, error) => {
    const fake = fake_native({
      get_settings: () => ({ openLogsOnLaunch: false }),
      get_game_status: () => READY,
      ...(handler ? { [command]: handler } : {}),
    });
    gameStore.error = "Échec précédent.";
    gameStore.status = UNAVAILABLE;
    await run(operation);
    expect(fake.calls(command)).toEqual([{ profile: ALEX }]);
    const invoked = fake.messages.flatMap((message) => (message.kind === "invoke" ? [message.name] : []));
    expect(invoked.slice(invoked.indexOf(command))).toEqual([command, "get_game_status"]);
    expect(gameStore.error).toBe(error);
    expect(gameStore.status).toEqual(READY);
  });

  it("clears the last outcome and shows a placeholder progress while the command runs", async () => {
    let release: (() => void) | null = null;
    fake_native({
      install_game: () => new Promise<null>((resolve) => (release = () => resolve(null))),
      get_game_status: () => READY,
    });
    gameStore.error = "Échec précédent.";
    gameStore.crash = { code: 1 };
    gameStore.personalCrash = [];
    const running = gameStore.install(ALEX);
    expect(gameStore).toMatchObject({
      phase: "preparing",
      progress: { label: "Préparation", percent: null },
      error: null,
      crash: null,
      personalCrash: null,
    });
    await vi.waitFor(() => expect(release).not.toBeNull());
    release!();
    await running;
  });

  it.each([
    ["install", "preparing"],
    ["play", "running"],
  ] as const)("%s does nothing while the phase is %s", async (operation, phase) => {
    const fake = fake_native({ install_game: () => null, launch_game: () => null, get_settings: () => ({}) });
    gameStore.phase = phase;
    gameStore.error = "Échec précédent.";
    await run(operation);
    expect(fake.messages.filter((message) => message.kind === "invoke")).toEqual([]);
    expect(gameStore).toMatchObject({ phase, error: "Échec précédent." });
  });

  it.each([
    ["asked", () => ({ openLogsOnLaunch: true }), 1],
    ["not asked", () => ({ openLogsOnLaunch: false }), 0],
    ["unknown, the settings failing to load", fail(NETWORK_ERROR), 0],
  ])("play opens the logs before the launch when %s", async (_, get_settings, opened) => {
    const fake = fake_native({ get_settings, launch_game: () => null, get_game_status: () => READY });
    gameStore.openLogs = vi.fn(() => expect(fake.calls("launch_game")).toEqual([]));
    await gameStore.play(ALEX);
    expect(gameStore.openLogs).toHaveBeenCalledTimes(opened);
    expect(fake.calls("launch_game")).toHaveLength(1);
  });

  it("install never reads the settings", async () => {
    const fake = fake_native({ get_settings: () => ({ openLogsOnLaunch: true }), install_game: () => null });
    gameStore.openLogs = vi.fn();
    await gameStore.install(ALEX);
    expect(fake.calls("get_settings")).toEqual([]);
    expect(gameStore.openLogs).not.toHaveBeenCalled();
  });

  it.each([
    ["an idle native side ends a refused operation", () => READY, "idle", null],
    ["another window's operation keeps the phase", () => ({ ...READY, phase: "preparing" }), "preparing", PLACEHOLDER],
    ["a running game keeps the phase", () => ({ ...READY, phase: "running" }), "running", PLACEHOLDER],
    ["a failed status keeps the phase", fail(NETWORK_ERROR), "preparing", PLACEHOLDER],
  ] as const)("after a refusal that sent no game-state event, %s", async (_, get_game_status, phase, progress) => {
    fake_native({ install_game: fail(REFUSED), get_game_status });
    await gameStore.install(ALEX);
    expect(gameStore).toMatchObject({ phase, progress, error: REFUSED.message });
  });

  it("follows the game-state events of an install that passed the guard", async () => {
    const fake = fake_native({
      install_game: () => {
        fake.emit("game-state", { phase: "preparing", exitCode: null, crashed: false });
        fake.emit("game-progress", { label: "Vérification du jeu", percent: 1 });
        fake.emit("game-state", { phase: "idle", exitCode: null, crashed: false });
        return null;
      },
      get_game_status: () => READY,
    });
    await gameStore.start();
    await gameStore.install(ALEX);
    expect(gameStore).toMatchObject({ phase: "idle", progress: null, error: null, status: READY });
  });
});
