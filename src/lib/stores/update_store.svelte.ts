import { error_text, listen, type Unlisten } from "../bridge/bridge";
import type { UpdateFailure, UpdateInfo, UpdateProgress } from "../bridge/records/updater";
import {
  check_launcher_update,
  dismiss_update_failure,
  install_launcher_update,
  last_update_failure,
  open_launcher_installer,
} from "../updater/updater";

export const UPDATE_CHECK_INTERVAL_MS = 1_800_000;

export function progress_percent(progress: UpdateProgress): number | null {
  const { downloaded, total } = progress;
  if (typeof total !== "number" || total <= 0) return null;
  return Math.min(100, (downloaded / total) * 100);
}

// The launcher's own update: what the last check found, the download in progress and an update
// that did not take at the previous start.
export class LauncherUpdateStore {
  available = $state<UpdateInfo | null>(null);
  installing = $state(false);
  percent = $state<number | null>(null);
  error = $state<string | null>(null);
  installFailed = $state(false);
  failure = $state<UpdateFailure | null>(null);
  // null before the first check; a failed check keeps `available` as it was, so only a check
  // that answered may be read as "nothing newer".
  lastCheckOk = $state<boolean | null>(null);

  #unlisten: Unlisten | null = null;
  #timer: ReturnType<typeof setInterval> | null = null;
  #running = false;
  // Tells a start that was stopped (and maybe started again) while it waited to give up.
  #generation = 0;

  async start(): Promise<void> {
    if (this.#running) return;
    this.#running = true;
    const generation = ++this.#generation;
    const current = () => this.#generation === generation;
    try {
      const unlisten = await listen("launcher-update-progress", (event) => {
        this.percent = progress_percent(event.payload);
      });
      if (current()) this.#unlisten = unlisten;
      else unlisten();
    } catch {
      // Without progress events the bar simply shows its indeterminate width.
    }
    if (!current()) return;
    try {
      this.failure = await last_update_failure();
    } catch {
      this.failure = null;
    }
    if (!current()) return;
    this.#timer = setInterval(() => void this.check(), UPDATE_CHECK_INTERVAL_MS);
    await this.check();
  }

  stop(): void {
    this.#running = false;
    this.#generation++;
    this.#unlisten?.();
    this.#unlisten = null;
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
  }

  // Answers whether the check reached the update service; skipped (false) while installing.
  async check(): Promise<boolean> {
    if (this.installing) return false;
    try {
      this.available = await check_launcher_update();
      this.lastCheckOk = true;
    } catch {
      this.lastCheckOk = false;
    }
    return this.lastCheckOk;
  }

  async dismissFailure(): Promise<void> {
    this.failure = null;
    try {
      await dismiss_update_failure();
    } catch {
      // The record is gone from the page either way; the next start asks again.
    }
  }

  async openInstaller(): Promise<void> {
    this.error = null;
    this.installFailed = false;
    try {
      await open_launcher_installer();
    } catch (error) {
      this.error = error_text(error);
    }
  }

  // On success the launcher hands over to the installer and ends, so `installing` stays set.
  async install(): Promise<void> {
    if (this.installing) return;
    this.installing = true;
    this.percent = null;
    this.error = null;
    this.installFailed = false;
    try {
      await install_launcher_update();
    } catch (error) {
      this.error = error_text(error);
      this.installFailed = true;
      this.installing = false;
    }
  }
}

export const updateStore = new LauncherUpdateStore();
