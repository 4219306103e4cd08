// The launcher settings as the page reads and saves them.

export interface Settings {
  ramMinMb: number;
  ramMaxMb: number;
  jvmArgs: string;
  javaPath: string | null;
  fullscreen: boolean;
  windowWidth: number;
  windowHeight: number;
  autoConnect: boolean;
  minimizeWhilePlaying: boolean;
  openLogsOnLaunch: boolean;
  gameDir: string | null;
  betaChannel: boolean;
  staffRank: boolean;
  personalModsEnabled: boolean;
  importOffered: boolean;
}
