import type { Settings } from "../bridge/records/settings";

// The settings of a fresh installation.
export const DEFAULT_SETTINGS: Settings = {
  ramMinMb: 2048,
  ramMaxMb: 4096,
  jvmArgs: "",
  javaPath: null,
  fullscreen: false,
  windowWidth: 1280,
  windowHeight: 720,
  autoConnect: false,
  minimizeWhilePlaying: false,
  openLogsOnLaunch: false,
  gameDir: null,
  betaChannel: true,
  staffRank: false,
  personalModsEnabled: true,
  importOffered: false,
};
