// The staff member's own client mods as the native side lists them.

export interface PersonalMod {
  file: string;
  name: string;
  version: string | null;
  size: number;
  enabled: boolean;
  issues: string[];
}

// The outcome of adding mods: the new list, the files that could not be taken and the names
// dropped because the modpack already has them.
export interface PersonalModsChange {
  mods: PersonalMod[];
  errors: string[];
  removed: string[];
}

// A newer release on Modrinth: its version, release type, Minecraft versions and page.
export interface LatestVersion {
  version: string;
  type: string;
  minecraft: string[];
  url: string;
}

export type UpdateStatus = "unknown" | "up-to-date" | "update" | "not-yet" | "none";

// A mod's state against Modrinth; latest is set for "update" and "not-yet".
export interface ModUpdateStatus {
  file: string;
  status: UpdateStatus;
  latest: LatestVersion | null;
}

// The outcome of updating mods: the new list, the names of the mods replaced and one text per
// mod that could not be.
export interface PersonalModsUpdate {
  mods: PersonalMod[];
  updated: string[];
  errors: string[];
}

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
