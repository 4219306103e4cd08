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

export interface ModUpdateStatus {
  file: string;
  status: string;
}
