// The launcher settings' commands and the rules of the Settings form.
import { invoke } from "../bridge/bridge";
import type { Settings } from "../bridge/records/settings";

export const get_settings = () => invoke("get_settings");
// Resolves with the settings as stored, after the native side's corrections.
export const save_settings = (settings: Settings) => invoke("save_settings", { settings });
// Stores whether the signed-in player holds a staff rank.
export const set_staff_rank = (staff: boolean) => invoke("set_staff_rank", { staff });

// The form's copy: a size field may be emptied while typing.
export type SettingsDraft = Omit<Settings, "windowWidth" | "windowHeight"> & {
  windowWidth: number | null;
  windowHeight: number | null;
};

export const DEFAULT_WINDOW_WIDTH = 1280;
export const DEFAULT_WINDOW_HEIGHT = 720;

// 4096 → "4 Go", 1536 → "1,5 Go", 512 → "0,5 Go".
export function memory_text(mib: number): string {
  return `${(mib / 1024).toFixed(1).replace(".", ",").replace(",0", "")} Go`;
}

// Moving one memory slider past the other drags the other one along.
export function with_ram_max(draft: SettingsDraft, value: number): void {
  draft.ramMaxMb = value;
  if (draft.ramMinMb > value) draft.ramMinMb = value;
}

export function with_ram_min(draft: SettingsDraft, value: number): void {
  draft.ramMinMb = value;
  if (draft.ramMaxMb < value) draft.ramMaxMb = value;
}

function size_or(value: number | null, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) && value !== 0 ? value : fallback;
}

function path_or_null(value: string | null): string | null {
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}

export function save_payload(draft: SettingsDraft): Settings {
  return {
    ...draft,
    javaPath: path_or_null(draft.javaPath),
    windowWidth: size_or(draft.windowWidth, DEFAULT_WINDOW_WIDTH),
    windowHeight: size_or(draft.windowHeight, DEFAULT_WINDOW_HEIGHT),
    gameDir: path_or_null(draft.gameDir),
  };
}

// The fields of the form that a refused save can name.
export type RefusedField = "ram_max" | "jvm" | "java" | "game_dir";

const REFUSALS: Record<string, RefusedField> = {
  "La mémoire maximale doit être comprise entre 512 Mo et 64 Go.": "ram_max",
  "Les arguments JVM sont trop longs.": "jvm",
  "Java est introuvable à l'emplacement indiqué.": "java",
  "Le dossier du jeu doit être un chemin absolu.": "game_dir",
};

// The field that the save command's refusal is about, or null for a failure of the whole save.
export function refused_field(message: string): RefusedField | null {
  return Object.hasOwn(REFUSALS, message) ? REFUSALS[message] : null;
}
