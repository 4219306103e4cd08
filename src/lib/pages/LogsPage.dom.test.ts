import { fireEvent, render, screen, within } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { tick } from "svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import type { LogLine } from "../bridge/records/logs";
import { gameStore } from "../stores/game_store.svelte";
import { logStore, MAX_LOG_LINES } from "../stores/log_store.svelte";
import { fake_native, type FakeNative } from "../testing/fake_native";
import { forget_resize_observers, report_resize, resize, set_measures, stub_resize_observer } from "../testing/resize_observer";
import LogsPage from "./LogsPage.svelte";

const game = (text: string, at = 1): LogLine => ({ source: "jeu", text, at });
const launcher = (text: string, at = 1): LogLine => ({ source: "launcher", text, at });

const EMPTY = "Rien pour l'instant. Les logs se remplissent quand vous installez ou lancez le jeu.";

let native: FakeNative;
let clipboard: { writeText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>> };

beforeEach(() => {
  native = fake_native({ clear_game_logs: () => null, open_game_folder: () => null });
  clipboard = { writeText: vi.fn().mockResolvedValue(undefined) };
  gameStore.phase = "idle";
  stub_resize_observer();
});

afterEach(() => {
  forget_resize_observers();
  logStore.lines = [];
  set_transport(null);
  vi.useRealTimers();
});

function show(lines: LogLine[]) {
  logStore.lines = lines;
  render(LogsPage);
  // After user-event's set-up, which installs a clipboard of its own.
  const user = userEvent.setup();
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  return { user, log: screen.getByRole("log") };
}

const next_frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const row_of = (text: string) => screen.getByText(text).closest("div.flex") as HTMLElement;

describe("the Logs page", () => {
  it("shows the empty text, and disables Copier but not Effacer, when the filter hides every line", async () => {
    const { user } = show([launcher("Démarrage.")]);
    await user.click(screen.getByRole("button", { name: "Minecraft" }));
    expect(screen.getByRole("button", { name: "Minecraft" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Tout" })).toHaveAttribute("aria-pressed", "false");
    expect(screen.getByText(EMPTY)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Copier" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Effacer" })).toBeEnabled();
  });

  it("filters by source", async () => {
    const { user, log } = show([launcher("du launcher"), game("du jeu")]);
    expect(within(log).getByText("du launcher")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Launcher" }));
    expect(within(log).queryByText("du jeu")).toBeNull();
    expect(within(log).getByText("du launcher")).toBeInTheDocument();
  });

  it.each([
    ["a launcher error", launcher("Erreur : téléchargement impossible"), "", "text-qv-danger"],
    ["a launcher failure", launcher("Échec : Java introuvable"), "", "text-qv-danger"],
    ["a launcher step", launcher("Le jeu est à jour."), "", "text-qv-blue"],
    ["a FATAL game line", game("[main/FATAL]: crash"), "ERROR", "text-qv-danger"],
    ["a WARN game line", game("[main/WARN]: lent"), "WARN", "text-qv-gold"],
    ["a plain game line", game("[main/INFO]: prêt"), "", "text-qv-text/80"],
  ])("colours %s", (_, line, level, colour) => {
    show([line]);
    const row = row_of(line.text);
    expect(row).toHaveClass(colour);
    expect(row.children[1].textContent).toBe(level);
  });

  it("shows an XML event as one row with its level, origin, message and folded trace", () => {
    const { log } = show(
      [
        `<log4j:Event logger="net.minecraft.server.Main" timestamp="1" level="ERROR" thread="main">`,
        `  <log4j:Message><![CDATA[Le serveur a planté]]></log4j:Message>`,
        `  <log4j:Throwable><![CDATA[java.lang.RuntimeException: oups`,
        `\tat a.B.c(B.java:1)`,
        `\tat a.B.d(B.java:2)]]></log4j:Throwable>`,
        `</log4j:Event>`,
      ].map((text) => game(text)),
    );
    const rows = log.querySelectorAll(":scope > div");
    expect(rows).toHaveLength(1);
    expect(rows[0]).toHaveTextContent("ERROR");
    expect(rows[0]).toHaveTextContent("Main Le serveur a planté");
    const details = rows[0].querySelector("details")!;
    expect(details.open).toBe(false);
    expect(details.querySelector("summary")).toHaveTextContent("java.lang.RuntimeException: oups · +2 lignes");
    expect(details.querySelector("pre")!.textContent).toBe("java.lang.RuntimeException: oups\n\tat a.B.c(B.java:1)\n\tat a.B.d(B.java:2)");
  });

  it.each([
    ["idle", null],
    ["preparing", "Préparation en cours"],
    ["running", "Minecraft tourne"],
  ] as const)("shows the activity of the phase %s", (phase, text) => {
    gameStore.phase = phase;
    show([]);
    for (const candidate of ["Préparation en cours", "Minecraft tourne"]) {
      if (candidate === text) expect(screen.getByText(candidate)).toBeInTheDocument();
      else expect(screen.queryByText(candidate)).toBeNull();
    }
  });

  it("copies every kept line of the filter though it draws only the last 1,000 entries", async () => {
    const received = Array.from({ length: 5000 }, (_, i) => game(`ligne ${i}`, i));
    const { log } = show(received.slice(-MAX_LOG_LINES));
    expect(log.querySelectorAll(":scope > div")).toHaveLength(1000);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await fireEvent.click(screen.getByRole("button", { name: "Copier" }));
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Copié !" })).toBeInTheDocument());
    const text: string = clipboard.writeText.mock.calls[0][0];
    const copied = text.split("\n");
    expect(copied).toHaveLength(MAX_LOG_LINES);
    expect(copied[0]).toMatch(/^\[.+\] ligne 1000$/);
    expect(copied.at(-1)).toMatch(/^\[.+\] ligne 4999$/);
    vi.advanceTimersByTime(2000);
    await tick();
    expect(screen.getByRole("button", { name: "Copier" })).toBeInTheDocument();
  });

  it("shows nothing when the clipboard refuses", async () => {
    clipboard.writeText.mockRejectedValue(new Error("refusé"));
    const { user } = show([game("a")]);
    await user.click(screen.getByRole("button", { name: "Copier" }));
    expect(screen.getByRole("button", { name: "Copier" })).toBeInTheDocument();
  });

  it("clears the store and the native log", async () => {
    const { user } = show([game("a")]);
    await user.click(screen.getByRole("button", { name: "Effacer" }));
    expect(logStore.lines).toEqual([]);
    expect(screen.getByText(EMPTY)).toBeInTheDocument();
    expect(native.calls("clear_game_logs")).toEqual([{}]);
  });

  it("opens the logs folder, showing nothing when it fails", async () => {
    native = fake_native({ open_game_folder: () => Promise.reject({ kind: "operation_failed", message: "non" }) });
    const { user } = show([]);
    await user.click(screen.getByRole("button", { name: "Ouvrir le dossier des logs" }));
    expect(native.calls("open_game_folder")).toEqual([{ logs: true }]);
    expect(screen.queryByText("non")).toBeNull();
  });

  it("stops following when scrolled up and comes back to the end on request", async () => {
    const { user, log } = show([game("a")]);
    await next_frame();
    resize(log, { scrollHeight: 1000, clientHeight: 200 });
    log.scrollTop = 700;
    await fireEvent.scroll(log);
    expect(screen.getByRole("button", { name: "Revenir à la fin" })).toBeInTheDocument();

    logStore.lines = [...logStore.lines, game("b")];
    await next_frame();
    expect(log.scrollTop).toBe(700);

    log.scrollTop = 776;
    await fireEvent.scroll(log);
    expect(screen.queryByRole("button", { name: "Revenir à la fin" })).toBeNull();

    log.scrollTop = 0;
    await fireEvent.scroll(log);
    await user.click(screen.getByRole("button", { name: "Revenir à la fin" }));
    await vi.waitFor(() => expect(log.scrollTop).toBe(1000));
    expect(screen.queryByRole("button", { name: "Revenir à la fin" })).toBeNull();

    Object.defineProperty(log, "scrollHeight", { value: 1200, configurable: true });
    logStore.lines = [...logStore.lines, game("c")];
    await vi.waitFor(() => expect(log.scrollTop).toBe(1200));
  });

  it("keeps to the end through a resize, and stays away from it when scrolled away", async () => {
    const { log } = show([game("a")]);
    await next_frame();
    const back = () => screen.queryByRole("button", { name: "Revenir à la fin" });
    resize(log, { scrollHeight: 1000, clientHeight: 200 });
    expect(log.scrollTop).toBe(1000);

    // The engine's scroll event of a resize comes before the observer's report, and may have
    // moved the view to the end of a passing size.
    set_measures(log, { clientHeight: 100, scrollHeight: 1400 });
    log.scrollTop = 900;
    await fireEvent.scroll(log);
    expect(log.scrollTop).toBe(1400);
    expect(back()).toBeNull();
    report_resize(log);
    expect(log.scrollTop).toBe(1400);
    await tick();
    expect(back()).toBeNull();

    log.scrollTop = 300;
    await fireEvent.scroll(log);
    expect(back()).toBeInTheDocument();
    resize(log, { clientHeight: 300 });
    await tick();
    expect(log.scrollTop).toBe(300);
    expect(back()).toBeInTheDocument();
    // A resize that brings the end into the view ends the way back.
    resize(log, { clientHeight: 1100 });
    await tick();
    expect(back()).toBeNull();
  });
});
