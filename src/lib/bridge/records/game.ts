// The game's installation status, phase and progress as the native side sends them, and the
// player a preparation is for.

export type GamePhase = "idle" | "preparing" | "running";

export interface GameStatus {
  install: "not_installed" | "update_available" | "ready" | "unavailable";
  phase: GamePhase;
  minecraftVersion: string | null;
  revision: number | null;
  installedRevision: number | null;
  version: string | null;
  installedVersion: string | null;
  message: string | null;
}

export interface GameProgress {
  label: string;
  percent: number | null;
}

export interface MinecraftProfile {
  uuid: string;
  username: string;
}

export interface CrashedMod {
  file: string;
  name: string;
}

export interface GameStatePayload {
  phase: GamePhase;
  exitCode: number | null;
  crashed: boolean;
}
