// What the play button shows, worked out from the game store and the player's right to play.
import type { GamePhase, GameStatus } from "../bridge/records/game";

export type InstallState = GameStatus["install"];

// Texts longer than this use the button's smaller size.
export const LARGE_TEXT_MAX = 9;

const TEXTS: Record<InstallState, string> = {
  not_installed: "Installer",
  update_available: "Mettre à jour",
  unavailable: "Indisponible",
  ready: "Jouer",
};

export function play_text(phase: GamePhase, install: InstallState | null): string {
  if (phase === "running") return "En cours…";
  return TEXTS[install ?? "ready"];
}

export function installs(install: InstallState | null): boolean {
  return install === "not_installed" || install === "update_available";
}

export function version_label(version: string | null, revision: number | null): string {
  return version ? `v${version}` : `n°${revision}`;
}

// The line above the button: the installed modpack, and the one offered when they differ.
export function version_line(status: GameStatus | null): string | null {
  if (!status || status.revision === null) return null;
  const available = version_label(status.version, status.revision);
  if (status.installedRevision === null) return available;
  const installed = version_label(status.installedVersion, status.installedRevision);
  return status.install === "update_available" ? `${installed} → ${available}` : installed;
}

export type PlayNotice =
  { kind: "error"; text: string } | { kind: "crash"; code: number | null } | { kind: "reserved" } | { kind: "unavailable"; text: string };

// The line under the button; the first that applies wins.
export function play_notice(
  error: string | null,
  crash: { code: number | null } | null,
  canPlay: boolean,
  status: GameStatus | null,
): PlayNotice | null {
  if (error !== null) return { kind: "error", text: error };
  if (crash !== null) return { kind: "crash", code: crash.code };
  if (!canPlay) return { kind: "reserved" };
  if (status?.install === "unavailable" && status.message) return { kind: "unavailable", text: status.message };
  return null;
}
