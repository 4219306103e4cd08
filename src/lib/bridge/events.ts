// Every event the page listens to, with the payload the native side sends with it.
import type { AuthProgress } from "./records/auth";
import type { CrashedMod, GameProgress, GameStatePayload } from "./records/game";
import type { LogLine } from "./records/logs";
import type { UpdateProgress } from "./records/updater";

export interface Events {
  "auth-progress": AuthProgress;
  "game-state": GameStatePayload;
  "game-progress": GameProgress;
  "game-log": LogLine;
  // The names of the personal mods taken out because the modpack now has them.
  "personal-mods-removed": string[];
  // The personal mods suspected after the game crashed.
  "personal-mods-crash": CrashedMod[];
  "launcher-update-progress": UpdateProgress;
  // Files dragged over the window, then dropped on it or taken away again.
  "drag-enter": { paths: string[] };
  "drag-drop": { paths: string[] };
  "drag-leave": null;
}
