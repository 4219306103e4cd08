// The tabs the mods are sorted in, by who installs them.
import type { Audience } from "../bridge/records/admin";

export const AUDIENCES: { id: Audience; label: string; hint: string }[] = [
  { id: "all", label: "Tous", hint: "Installés chez tous les joueurs." },
  { id: "staff", label: "Staff", hint: "Installés chez le staff et les hosts, jamais chez les joueurs." },
  { id: "host", label: "Hosts", hint: "Installés chez les hosts uniquement." },
];
