// The staff member's own client mods as the native side lists them.
import type { PersonalMod } from "../bridge/records/personal_mods";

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
