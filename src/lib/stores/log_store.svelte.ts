import { listen, type Unlisten } from "../bridge/bridge";
import type { LogLine } from "../bridge/records/logs";
import { clear_game_logs, get_game_logs } from "../logs/logs";

// As many lines as the native ring keeps.
export const MAX_LOG_LINES = 4000;

// The page's copy of the launcher log, kept for the whole life of the page.
export class LogStore {
  // Replaced, never mutated: a game that prints fast should not pay for deep reactivity.
  lines = $state.raw<LogLine[]>([]);

  #arriving: LogLine[] = [];
  #unlisten: Unlisten | null = null;
  #running = false;
  // Tells a start that was stopped (and maybe started again) while it waited to give up.
  #generation = 0;

  async start(): Promise<void> {
    if (this.#running) return;
    this.#running = true;
    const generation = ++this.#generation;
    const current = () => this.#generation === generation;
    try {
      const lines = await get_game_logs();
      if (current() && Array.isArray(lines)) this.lines = lines.slice(-MAX_LOG_LINES);
    } catch {
      // The log starts empty and fills with the lines that arrive from now on.
    }
    if (!current()) return;
    try {
      const unlisten = await listen("game-log", (event) => this.#add(event.payload));
      if (current()) this.#unlisten = unlisten;
      else unlisten();
    } catch {
      // Nothing live then; what was read at start stays shown.
    }
  }

  stop(): void {
    this.#running = false;
    this.#generation++;
    this.#unlisten?.();
    this.#unlisten = null;
  }

  clear(): void {
    this.lines = [];
    this.#arriving = [];
    clear_game_logs().catch(() => {});
  }

  // A game can send thousands of lines at once: they join the list together, once the events
  // that arrived with them have all been taken.
  #add(line: LogLine): void {
    if (this.#arriving.push(line) === 1) queueMicrotask(() => this.#take_arrived());
  }

  #take_arrived(): void {
    const lines = this.lines.concat(this.#arriving);
    this.#arriving = [];
    this.lines = lines.length > MAX_LOG_LINES ? lines.slice(-MAX_LOG_LINES) : lines;
  }
}

export const logStore = new LogStore();
