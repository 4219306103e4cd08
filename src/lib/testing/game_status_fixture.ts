import type { GameStatus } from "../bridge/records/game";

// An installed game that matches the published modpack.
export const READY_STATUS: GameStatus = {
  install: "ready",
  phase: "idle",
  minecraftVersion: "1.21.1",
  revision: 12,
  installedRevision: 12,
  version: "2.4.0",
  installedVersion: "2.4.0",
  message: null,
};
