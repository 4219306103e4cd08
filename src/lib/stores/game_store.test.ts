import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native } from "../testing/fake_native";
import { gameStore, removed_mods_text, type GameStatus } from "./game_store.svelte";

const READY: GameStatus = {
  install: "ready",
  phase: "idle",
  minecraftVersion: "1.21.1",
  revision: 12,
  installedRevision: 12,
  version: "2.4.0",
  installedVersion: "2.4.0",
  message: null,
};
const UNAVAILABLE: GameStatus = { ...READY, install: "unavailable", message: "Modpack introuvable." };
const NETWORK = { kind: "network", message: "Problème de connexion réseau. Vérifiez votre connexion et réessayez." };

afterEach(() => {
  gameStore.reset();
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
  const failing = () => {
    throw NETWORK;
  };

  it.each([
    ["a failure, in the foreground", READY, failing, false, failed(NETWORK.message)],
    ["a failure, in the background, over a known status", READY, failing, true, READY],
    ["an unavailable answer, in the background, over a known status", READY, () => UNAVAILABLE, true, READY],
    ["an unavailable answer, in the foreground", READY, () => UNAVAILABLE, false, UNAVAILABLE],
    ["a failure, in the background, with no status yet", null, failing, true, failed(NETWORK.message)],
    ["an answer, in the background, over an unavailable status", UNAVAILABLE, () => READY, true, READY],
    ["a refusal of the shell", null, undefined, false, failed("Une erreur inattendue est survenue.")],
  ] as const)("after %s", async (_, before, get_game_status, background, after) => {
    fake_native(get_game_status ? { get_game_status } : {});
    gameStore.status = before;
    await gameStore.refresh({ background });
    expect(gameStore.status).toEqual(after);
  });

  it("takes the phase of a game already running", async () => {
    fake_native({ get_game_status: () => ({ ...READY, phase: "running" }) });
    await gameStore.refresh();
    expect(gameStore.phase).toBe("running");
    gameStore.phase = "idle";
  });
});
