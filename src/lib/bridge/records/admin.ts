// What the hosts' administration commands answer, as the page reads it: the community API's
// replies, passed on unchanged by the native side, so members the page does not know may be there.

export type Audience = "all" | "staff" | "host";
export type UpdateChannel = "any" | "release";
export type VersionBump = "patch" | "minor" | "major";

export interface DraftMod {
  id: string;
  name: string;
  version: string;
  file: string;
  size: number;
  audience: Audience;
  compatible?: boolean | null;
  minecraft: string;
  updateChannel?: UpdateChannel;
  provides: string[];
}

export interface DependencyIssue {
  mod: string;
  dependency: string;
  range?: string;
  kind: string;
  found?: string;
}

export interface PublishedVersion {
  version: string;
  minecraftVersion: string;
  fabricLoaderVersion: string;
}

export interface ModpackView {
  draft: { minecraftVersion: string | null; mods: DraftMod[] };
  dependencyIssues: DependencyIssue[];
  release: PublishedVersion | null;
  beta: PublishedVersion | null;
  unpublished: { release: boolean; beta: boolean };
  versioning: {
    defaultBeta: boolean;
    defaultBump: VersionBump;
    hasRelease: boolean;
    options: Record<VersionBump, { release: string; beta: string }>;
  };
  configs: { path: string; content: string }[];
}

export interface ModUpdateReport {
  mods: {
    id: string;
    status: "update" | "not-yet" | "none" | "up-to-date" | "unknown";
    latest?: { version: string; type: string; minecraft: string[] };
  }[];
  fabric: { minecraftVersion: string; latest: string | null; published: string | null };
}

export interface ApplyUpdatesResult {
  view: ModpackView;
  errors: string[];
  updated: string[];
}

export interface PublicationHistory {
  entries: {
    version: string;
    channel: "release" | "beta";
    minecraftVersion: string;
    fabricLoaderVersion: string;
    modCount: number;
    publishedAt: string;
  }[];
}

export interface MinecraftVersions {
  versions: { id: string; type: string }[];
}

export interface ServerEntry {
  id?: string;
  name: string;
  address: string;
  restricted: boolean;
  requiresLauncher: boolean;
}

export interface ServerList {
  servers: ServerEntry[];
}

export interface ResourcePackSetting {
  mode: "auto" | "manual";
  url: string | null;
}

export interface LauncherHistory {
  entries: { version: string; publishedAt: string; notes: string }[];
}

// The public keys in standard Base64; null when there is none.
export interface PublicKeyStatus {
  publicKey: string | null;
}

export interface ModUploadResult {
  view: ModpackView;
  errors: string[];
}

export interface ConfigImportResult {
  view: ModpackView | null;
  errors: string[];
  imported: number;
  ignored: number;
}
