// Editing the game server list: every change returns a new list, the page saves it when complete.
import type { ServerEntry } from "../bridge/records/admin";

export function empty_server(): ServerEntry {
  return { name: "", address: "", restricted: false, requiresLauncher: false };
}

export function servers_complete(servers: ServerEntry[]): boolean {
  return servers.every((server) => server.name.trim() !== "" && server.address.trim() !== "");
}

export function servers_changed(saved: ServerEntry[], edited: ServerEntry[]): boolean {
  return JSON.stringify(saved) !== JSON.stringify(edited);
}

export function move_server(servers: ServerEntry[], from: number, to: number): ServerEntry[] {
  if (from === to || from < 0 || from >= servers.length || to < 0 || to >= servers.length) return servers;
  const moved = [...servers];
  const [server] = moved.splice(from, 1);
  moved.splice(to, 0, server);
  return moved;
}

export function servers_to_save(servers: ServerEntry[]): ServerEntry[] {
  return servers.map((server) => ({ ...server, name: server.name.trim(), address: server.address.trim() }));
}

export function server_label(server: ServerEntry): string {
  return server.name || "le serveur";
}

// Where a dragged row lands: the first row whose bottom edge is below the pointer, else the last row.
export function drop_index(row_bottoms: number[], pointer_y: number): number {
  const index = row_bottoms.findIndex((bottom) => bottom > pointer_y);
  return index === -1 ? row_bottoms.length - 1 : index;
}

// The delete button of a stored server asks for a second press; a new row goes at once.
export type DeletePress = { removed: ServerEntry[]; armed: null } | { removed: null; armed: number };

export function press_delete(servers: ServerEntry[], index: number, armed: number | null): DeletePress {
  if (servers[index]?.id !== undefined && armed !== index) return { removed: null, armed: index };
  return { removed: servers.filter((_, i) => i !== index), armed: null };
}
