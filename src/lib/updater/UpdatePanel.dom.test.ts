import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { gameStore } from "../stores/game_store.svelte";
import type { GamePhase } from "../bridge/records/game";
import { updateStore } from "../stores/update_store.svelte";
import type { UpdateFailure, UpdateInfo } from "../bridge/records/updater";
import { fake_native } from "../testing/fake_native";
import { forget_resize_observers, resize, stub_resize_observer } from "../testing/resize_observer";
import UpdatePanel from "./UpdatePanel.svelte";

const UPDATE: UpdateInfo = { version: "1.13.1", notes: null, blocked: null };
const FAILURE: UpdateFailure = { from: "1.12.3", to: "1.13.0" };
const FAILURE_TEXT = "La version 1.13.0 ne s'est pas installée.";
const INSTALL = "Installer et redémarrer";
const INSTALLER = "Télécharger l'installateur";
const WAIT_FOR_GAME = "Disponible quand le jeu est fermé.";
const DOWNLOADING = "Téléchargement… le launcher va redémarrer.";

interface PanelState {
  available?: UpdateInfo | null;
  failure?: UpdateFailure | null;
  installing?: boolean;
  percent?: number | null;
  error?: string | null;
  installFailed?: boolean;
  phase?: GamePhase;
}

function show(state: PanelState) {
  const { phase = "idle", ...fields } = state;
  Object.assign(updateStore, fields);
  gameStore.phase = phase;
  return render(UpdatePanel);
}

beforeEach(stub_resize_observer);

afterEach(() => {
  forget_resize_observers();
  Object.assign(updateStore, {
    available: null,
    failure: null,
    installing: false,
    percent: null,
    error: null,
    installFailed: false,
  });
  gameStore.phase = "idle";
  set_transport(null);
});

const shown = (text: string) => screen.queryByText(text) !== null;
const buttons = (name: string) => screen.queryAllByRole("button", { name });

describe("the update card", () => {
  it.each([
    ["nothing to say", {}, []],
    ["only an error, with neither update nor failure", { error: "La mise à jour a échoué.", installFailed: true }, []],
    [
      "a failed update and a newer one",
      { failure: FAILURE, available: UPDATE },
      ["Mise à jour non terminée", FAILURE_TEXT, "Mise à jour disponible", "Quorvel 1.13.1", INSTALL],
    ],
    [
      "a failed update while the newer one installs",
      { failure: FAILURE, available: UPDATE, installing: true },
      ["Mise à jour disponible", "Quorvel 1.13.1", DOWNLOADING],
    ],
    [
      "an update while the game runs",
      { available: UPDATE, phase: "running" },
      ["Mise à jour disponible", "Quorvel 1.13.1", INSTALL, WAIT_FOR_GAME],
    ],
    [
      "an update while the game is prepared",
      { available: UPDATE, phase: "preparing" },
      ["Mise à jour disponible", "Quorvel 1.13.1", INSTALL, WAIT_FOR_GAME],
    ],
    [
      "an update that this launcher may not install",
      { available: { ...UPDATE, blocked: "Réservé aux testeurs." } },
      ["Mise à jour disponible", "Quorvel 1.13.1", "Réservé aux testeurs."],
    ],
  ] as [string, PanelState, string[]][])("shows %s", (_, state, expected) => {
    show(state);
    const texts = [
      "Mise à jour non terminée",
      FAILURE_TEXT,
      "Mise à jour disponible",
      "Quorvel 1.13.1",
      INSTALL,
      WAIT_FOR_GAME,
      DOWNLOADING,
      "Réservé aux testeurs.",
    ];
    expect(texts.filter(shown)).toEqual(texts.filter((text) => expected.includes(text)));
    expect(document.querySelector("[aria-live=polite]") !== null).toBe(expected.length > 0);
  });

  it.each([
    ["idle", false],
    ["preparing", true],
    ["running", true],
  ] satisfies [GamePhase, boolean][])("with the game %s, the install button is disabled: %s", (phase, disabled) => {
    show({ available: UPDATE, phase });
    expect(screen.getByRole("button", { name: INSTALL }).hasAttribute("disabled")).toBe(disabled);
  });

  it("disables the install button as soon as the game starts", () => {
    show({ available: UPDATE });
    expect(screen.getByRole("button", { name: INSTALL })).not.toBeDisabled();
    gameStore.phase = "preparing";
    flushSync();
    expect(screen.getByRole("button", { name: INSTALL })).toBeDisabled();
    expect(shown(WAIT_FOR_GAME)).toBe(true);
  });

  it.each([
    ["an installation that failed without a failure report", { error: "La mise à jour a échoué.", installFailed: true }, 1],
    [
      "an installation that failed beside a failure report",
      { error: "La mise à jour a échoué.", installFailed: true, failure: FAILURE },
      0,
    ],
    ["an installer that could not be opened", { error: "Impossible d'ouvrir le téléchargement.", installFailed: false }, 0],
  ] as [string, PanelState, number][])("shows the error of %s", (_, state, error_block_buttons) => {
    show({ available: UPDATE, ...state });
    expect(shown(state.error!)).toBe(true);
    // The failure block brings its own installer button.
    const failure_block_buttons = state.failure ? 1 : 0;
    expect(buttons(INSTALLER)).toHaveLength(failure_block_buttons + error_block_buttons);
  });

  it.each([
    [40, "40%"],
    [100, "100%"],
    [null, "6%"],
  ])("draws the download at %s as a bar of %s", (percent, width) => {
    const { container } = show({ available: UPDATE, installing: true, percent });
    const bar = container.querySelector<HTMLElement>("[style*=width]");
    expect(bar?.style.width).toBe(width);
  });

  it("keeps the notes' line breaks within four lines", () => {
    const notes = "Un\nDeux\nTrois\nQuatre\nCinq";
    show({ available: { ...UPDATE, notes } });
    const paragraph = screen.getByText((_, element) => element?.tagName === "P" && element.textContent === notes);
    expect(paragraph).toHaveClass("whitespace-pre-line", "line-clamp-4");
  });

  it.each([
    [INSTALL, "install_launcher_update", { available: UPDATE }],
    ["Ignorer", "dismiss_update_failure", { failure: FAILURE }],
    [INSTALLER, "open_launcher_installer", { failure: FAILURE }],
  ] as const)("%s calls %s", async (name, command, state) => {
    const native = fake_native({
      install_launcher_update: () => new Promise(() => {}),
      dismiss_update_failure: () => null,
      open_launcher_installer: () => null,
    });
    show(state);
    await fireEvent.click(screen.getByRole("button", { name }));
    expect(native.calls(command)).toEqual([{}]);
  });
});

describe("the room kept for the card", () => {
  const measures = () => {
    const style = document.documentElement.style;
    return { top: style.getPropertyValue("--qv-card-top"), room: style.getPropertyValue("--qv-card-room") };
  };

  it("gives how high the card reaches, and while it floats the room to keep under it, until it goes", () => {
    Object.defineProperty(window, "innerHeight", { value: 1000, configurable: true });
    const { unmount } = show({ available: UPDATE });
    const card = document.querySelector<HTMLElement>("[aria-live=polite]")!;

    // Docked: a strip of 60 px at the window's foot.
    card.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 940, width: 1100, height: 60 });
    resize(card, { offsetHeight: 60 });
    expect(measures()).toEqual({ top: "60px", room: "" });

    // Floating 32 px above the foot, 180 px high.
    card.style.position = "fixed";
    card.getBoundingClientRect = () => DOMRect.fromRect({ x: 1200, y: 788, width: 352, height: 180 });
    window.dispatchEvent(new Event("resize"));
    expect(measures()).toEqual({ top: "212px", room: "228px" });

    unmount();
    expect(measures()).toEqual({ top: "", room: "" });
    Object.defineProperty(window, "innerHeight", { value: 768, configurable: true });
  });
});
