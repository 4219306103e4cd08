// The staff member's own client mods: their commands, and the reading of an update's failures.
import { invoke } from "../bridge/bridge";
import type { PersonalMod } from "../bridge/records/personal_mods";

export const list_personal_mods = () => invoke("list_personal_mods");
export const add_personal_mods = (paths: string[]) => invoke("add_personal_mods", { paths });
// Resolves with null when the file chooser was cancelled.
export const pick_personal_mods = () => invoke("pick_personal_mods");
export const set_personal_mod_enabled = (file: string, enabled: boolean) => invoke("set_personal_mod_enabled", { file, enabled });
export const remove_personal_mod = (file: string) => invoke("remove_personal_mod", { file });
export const open_personal_mods_folder = () => invoke("open_personal_mods_folder");
export const check_personal_mod_updates = () => invoke("check_personal_mod_updates");
export const update_personal_mods = (files: string[]) => invoke("update_personal_mods", { files });
// The suspects of a crash, switched off before the next launch.
export const disable_personal_mods_after_crash = (files: string[]) => invoke("disable_personal_mods_after_crash", { files });

// A text of the last add or update; a failed update's text names the file of its mod, so that a
// later check of that mod can take it away.
export interface PanelError {
  text: string;
  file: string | null;
}

// An update's failures read "{name} : {message}", in the order of the files asked: each is
// matched to the first file asked after the previous one whose mod bears that name.
export function update_failures(mods: readonly PersonalMod[], files: readonly string[], texts: readonly string[]): PanelError[] {
  const names = files.map((file) => mods.find((mod) => mod.file === file)?.name);
  let next = 0;
  return texts.map((text) => {
    const found = names.findIndex((name, index) => index >= next && name !== undefined && text.startsWith(`${name} : `));
    if (found < 0) return { text, file: null };
    next = found + 1;
    return { text, file: files[found] };
  });
}
