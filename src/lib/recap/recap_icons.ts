// Line drawings of the episode recap (24-unit grid, path data), for the kit's Icon and info pill.
import { ICONS } from "../icons";

export const RECAP_ICONS = {
  chain: ICONS.link,
  trophy: ["M8 4h8v5a4 4 0 0 1-8 0z", "M8 6H5a3 3 0 0 0 3 4", "M16 6h3a3 3 0 0 1-3 4", "M12 13v4", "M8 20h8", "M10 17h4"],
  bolt: ["M13 2L4 14h7l-1 8 9-12h-7z"],
  arrows: ["M4 8h14", "M14 4l4 4-4 4", "M20 16H6", "M10 12l-4 4 4 4"],
  alert: ["M3 12a9 9 0 1 0 18 0a9 9 0 1 0-18 0", "M12 7v6", "M12 16.5h.01"],
  eye_off: ["M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z", "M9 12a3 3 0 1 0 6 0a3 3 0 1 0-6 0", "M4 4l16 16"],
  flag: ["M5 21V4", "M5 4h12l-2.5 4 2.5 4H5"],
  crown: ["M3 7l4.5 5L12 5l4.5 7L21 7l-2 11H5z"],
  target: ["M3 12a9 9 0 1 0 18 0a9 9 0 1 0-18 0", "M7 12a5 5 0 1 0 10 0a5 5 0 1 0-10 0", "M12 12h.01"],
  shield: ["M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z"],
  ban: ["M3 12a9 9 0 1 0 18 0a9 9 0 1 0-18 0", "M5.6 5.6l12.8 12.8"],
  arrow_right: ["M5 12h14", "M13 6l6 6-6 6"],
} satisfies Record<string, readonly string[]>;
