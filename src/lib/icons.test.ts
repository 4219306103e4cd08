import { expect, it } from "vitest";
import { ICONS, icon_paths } from "./icons";

it.each(["constructor", "toString", "__proto__", "hasOwnProperty", "valueOf", "inconnu", ""])(
  "gives the servers drawing for %j, which is not an icon of the set",
  (name) => {
    expect(icon_paths(name)).toBe(ICONS.servers);
  },
);

it.each(["trash", "settings", "servers"] as const)("gives the drawing of the icon %s", (name) => {
  expect(icon_paths(name)).toBe(ICONS[name]);
});
