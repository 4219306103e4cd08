// Line drawings on a 24-unit grid, one list of path data per icon.

const circle = (cx: number, cy: number, r: number) => `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;

// A toothed wheel around (12, 12): flat-topped teeth reaching `outer`, joined by arcs of `inner`.
const gear = (teeth: number, inner: number, outer: number) => {
  const point = (radius: number, degrees: number) => {
    const angle = (degrees * Math.PI) / 180;
    return `${+(12 + radius * Math.sin(angle)).toFixed(2)} ${+(12 - radius * Math.cos(angle)).toFixed(2)}`;
  };
  const step = 360 / teeth;
  let path = `M${point(inner, -step / 3)}`;
  for (let tooth = 0; tooth < teeth; tooth += 1) {
    const middle = tooth * step;
    path += `L${point(outer, middle - step / 4)}L${point(outer, middle + step / 4)}L${point(inner, middle + step / 3)}`;
    path += `A${inner} ${inner} 0 0 1 ${point(inner, middle + step - step / 3)}`;
  }
  return `${path}z`;
};

export const ICONS = {
  servers: ["M4 4h16v6H4z", "M4 14h16v6H4z", "M8 7h.01", "M8 17h.01", "M12 7h4", "M12 17h4"],
  overview: ["M4 4h7v7H4z", "M13 4h7v4h-7z", "M13 10h7v10h-7z", "M4 13h7v7H4z"],
  console: ["M3 5h18v14H3z", "M7 10l3 2-3 2", "M12 15h5"],
  logs: ["M6 3h9l4 4v14H6z", "M15 3v4h4", "M9 11h7", "M9 14h7", "M9 17h4"],
  files: ["M8 3h7l4 4v11H8z", "M15 3v4h4", "M5 7v14h11"],
  backups: ["M4 12a8 8 0 1 0 2.3-5.6", "M4 4v4h4", "M12 8v4l3 2"],
  schedules: ["M4 6h16v14H4z", "M4 10h16", "M8 3v5", "M16 3v5", "M9 15l2 2 4-4"],
  players: [circle(9, 8, 3.5), "M3 20c0-3.3 2.7-6 6-6s6 2.7 6 6", "M16 4.5a3.5 3.5 0 0 1 0 7", "M18 14.5c1.8.8 3 2.8 3 5.5"],
  staff: ["M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z", "M9 12l2 2 4-4"],
  audit: [circle(11, 11, 6), "M20 20l-4.5-4.5", "M9 11h4"],
  inbox: ["M4 13l2.5-8h11l2.5 8v6H4z", "M4 13h5l1 2h4l1-2h5"],
  video: ["M3 6h13v12H3z", "M16 10l5-3v10l-5-3"],
  properties: ["M4 6h9", "M17 6h3", "M4 12h3", "M11 12h9", "M4 18h11", "M19 18h1", circle(15, 6, 2), circle(9, 12, 2), circle(17, 18, 2)],
  bell: ["M6 16V11a6 6 0 0 1 12 0v5l2 2H4z", "M10 20a2 2 0 0 0 4 0"],
  settings: [gear(8, 7, 9.5), circle(12, 12, 3)],
  back: ["M19 12H5", "M11 6l-6 6 6 6"],
  undo: ["M9 14L4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 0 11H11"],
  redo: ["M15 14l5-5-5-5", "M20 9H9.5a5.5 5.5 0 0 0 0 11H13"],
  logout: ["M10 4H5v16h5", "M15 8l4 4-4 4", "M19 12H9"],
  menu: ["M4 6h16", "M4 12h16", "M4 18h16"],
  close: ["M6 6l12 12", "M18 6L6 18"],
  folder: ["M3 6h6l2 2h10v11H3z"],
  file: ["M6 3h9l4 4v14H6z", "M15 3v4h4"],
  link: ["M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1", "M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"],
  download: ["M12 4v11", "M7 10l5 5 5-5", "M5 20h14"],
  edit: ["M4 20l1-4L16 5l3 3L8 19z", "M14 7l3 3"],
  eye: ["M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z", circle(12, 12, 3)],
  rename: ["M4 7h10", "M4 12h7", "M4 17h5", "M13 20l.7-3 5.6-5.6 2.3 2.3L16 19.3z"],
  trash: ["M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13", "M10 11v6", "M14 11v6"],
  lock: ["M5 11h14v10H5z", "M8 11V7a4 4 0 0 1 8 0v4", "M12 15v2"],
  info: [circle(12, 12, 9), "M12 11v5", "M12 8h.01"],
  plus: ["M12 5v14", "M5 12h14"],
  up: ["M6 15l6-6 6 6"],
  down: ["M6 9l6 6 6-6"],
  grip: ["M9 6h.01", "M15 6h.01", "M9 12h.01", "M15 12h.01", "M9 18h.01", "M15 18h.01"],
  seasons: [
    "M4 10h16v9a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z",
    "M4 10V7a1 1 0 0 1 1-1h14a1 1 0 0 1 1 1v3",
    "M9 6l-2 4",
    "M14 6l-2 4",
    "M19 6l-2 4",
  ],
  journey: [circle(6, 18, 2), circle(18, 6, 2), "M8 18h7a3 3 0 0 0 0-6H9a3 3 0 0 1 0-6h7"],
} satisfies Record<string, string[]>;

export type IconName = keyof typeof ICONS;

// Only the set's own names: "constructor" or "__proto__" come from the object's prototype.
export function icon_paths(name: string): string[] {
  return Object.hasOwn(ICONS, name) ? ICONS[name as IconName] : ICONS.servers;
}
