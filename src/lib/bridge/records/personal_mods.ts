// The staff member's own client mods as the native side lists them, and the outcomes of changing
// and updating them.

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
