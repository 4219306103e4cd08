// The page's view of the game: its installation status, its phase and the progress of a
// preparation, kept up to date by the native side's events.
import { error_text, listen, type Unlisten } from "../bridge/bridge";
import type { Events } from "../bridge/events";
import type { CrashedMod, GamePhase, GameProgress, GameStatus, MinecraftProfile } from "../bridge/records/game";
import { get_game_status, install_game, launch_game } from "../game/game";
import { get_settings } from "../settings/settings";
import { toast } from "../toasts.svelte";

function unavailable(phase: GamePhase, message: string): GameStatus {
  return {
    install: "unavailable",
    phase,
    minecraftVersion: null,
    revision: null,
    installedRevision: null,
    version: null,
    installedVersion: null,
    message,
  };
}

export function removed_mods_text(names: string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) return `${names[0]} existe déjà dans le modpack, il est retiré de vos mods personnels.`;
  return `${names.join(", ")} existent déjà dans le modpack, ils sont retirés de vos mods personnels.`;
}

class GameStore {
  status: GameStatus | null = $state(null);
  phase: GamePhase = $state("idle");
  progress: GameProgress | null = $state(null);
  error: string | null = $state(null);
  crash: { code: number | null } | null = $state(null);
  personalCrash: CrashedMod[] | null = $state(null);
  openLogs: () => void = () => {};

  #ends: Unlisten[] = [];
  // Counts the "game-state" events, so that a status asked for before the last one does not
  // bring back a phase that the event has ended.
  #state_events = 0;

  // Each handle is kept as soon as its subscription is answered, so that stop can end the
  // ones already made even when a later one failed.
  async start(): Promise<void> {
    const keep = async <K extends keyof Events>(event: K, handler: (payload: Events[K]) => void) => {
      this.#ends.push(await listen(event, ({ payload }) => handler(payload)));
    };
    // All asked for at once: the shell answers them in order, one wait instead of four.
    await Promise.all([
      keep("game-state", (payload) => {
        this.#state_events++;
        this.phase = payload.phase;
        if (payload.phase === "idle") {
          this.progress = null;
          this.crash = payload.crashed ? { code: payload.exitCode } : null;
        }
      }),
      keep("game-progress", (payload) => {
        this.progress = payload;
      }),
      keep("personal-mods-removed", (payload) => {
        const text = removed_mods_text(payload);
        if (text) toast(text, "neutral", 8000);
      }),
      keep("personal-mods-crash", (payload) => {
        this.personalCrash = payload;
      }),
    ]);
  }

  stop(): void {
    for (const end of this.#ends.splice(0)) end();
  }

  reset(): void {
    this.status = null;
    this.progress = null;
    this.error = null;
    this.crash = null;
    this.personalCrash = null;
  }

  // In the background a known, usable status is not replaced by a failure or an "unavailable"
  // answer, so that a passing network fault does not disable the play button.
  async refresh(options: { background?: boolean } = {}): Promise<void> {
    const keep = options.background === true && this.status !== null && this.status.install !== "unavailable";
    const events_before = this.#state_events;
    try {
      const status = await get_game_status();
      if (status.install === "unavailable" && keep) return;
      this.status = status;
      if (status.phase !== "idle" && this.#state_events === events_before) this.phase = status.phase;
    } catch (error) {
      if (keep) return;
      this.status = unavailable(this.phase, error_text(error));
    }
  }

  install(profile: MinecraftProfile): Promise<void> {
    return this.#run(install_game, profile, "L'installation a échoué.");
  }

  play(profile: MinecraftProfile): Promise<void> {
    return this.#run(launch_game, profile, "Le lancement a échoué.");
  }

  async #run(command: typeof install_game | typeof launch_game, profile: MinecraftProfile, fallback: string) {
    if (this.phase !== "idle") return;
    this.error = null;
    this.crash = null;
    this.personalCrash = null;
    this.phase = "preparing";
    this.progress = { label: "Préparation", percent: null };
    if (command === launch_game) {
      const settings = await get_settings().catch(() => null);
      if (settings?.openLogsOnLaunch === true) this.openLogs();
    }
    let failed = false;
    try {
      await command(profile);
    } catch (error) {
      failed = true;
      this.error = error_text(error, fallback);
    }
    await this.refresh();
    // A command refused before the native guard took the operation (by the shell, or one the
    // native side does not know) sends no "game-state" event: the phase the native side reports
    // after the failure is then the only word that the operation is over.
    if (failed && this.phase === "preparing" && this.status?.phase === "idle") {
      this.phase = "idle";
      this.progress = null;
    }
  }
}

export const gameStore = new GameStore();
