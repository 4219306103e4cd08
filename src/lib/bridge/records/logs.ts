// One line of the launcher log, as the native ring keeps it and the "game-log" event sends it.

export type LogSource = "launcher" | "jeu";

export interface LogLine {
  source: LogSource;
  text: string;
  at: number;
}
