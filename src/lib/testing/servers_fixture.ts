import type { ServerEntry } from "../bridge/records/admin";

// Three stored servers, open to every player.
export const SERVERS: ServerEntry[] = [
  { id: "a", name: "Lobby", address: "l:1", restricted: false, requiresLauncher: false },
  { id: "b", name: "Survie", address: "s:1", restricted: false, requiresLauncher: false },
  { id: "c", name: "Event", address: "e:1", restricted: false, requiresLauncher: false },
];
