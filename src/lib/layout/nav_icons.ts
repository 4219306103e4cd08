// The sidebar's entry icons, drawn like the component kit's icons on a 24-unit grid.
import { ICONS } from "../icons";

export const NAV_ICONS = {
  home: ["M4 11l8-7 8 7", "M6 9.5V20h12V9.5", "M10 20v-5h4v5"],
  news: ["M6 3h9l4 4v14H6z", "M15 3v4h4", "M9 12h7", "M9 16h7"],
  seasons: ICONS.seasons,
  journey: ICONS.journey,
  logs: ["M4 5h16v14H4z", "M8 10l3 2-3 2", "M13 15h4"],
  admin: ICONS.staff,
  panel: ICONS.servers,
  external: ["M8 16L16 8", "M9 8h7v7"],
} satisfies Record<string, string[]>;
