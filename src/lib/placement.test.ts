import { describe, expect, it } from "vitest";
import { next_match, place_list, place_tooltip } from "./placement";

describe("place_list", () => {
  const button = (top: number) => ({ top, bottom: top + 36, left: 10 });

  it.each([
    // [case, window height, button top, options, expected]
    ["plenty of room below", 800, 100, 5, { upward: false, top: 140, max_height: 256 }],
    ["many options near the bottom open upward", 800, 700, 20, { upward: true, bottom: 104, max_height: 256 }],
    ["short on both sides but more room below", 300, 120, 20, { upward: false, top: 160, max_height: 132 }],
    ["few options that fit below", 800, 620, 3, { upward: false, top: 660, max_height: 132 }],
    ["one option too many for the room below", 800, 630, 4, { upward: true, bottom: 174, max_height: 256 }],
    ["never shorter than 120", 100, 20, 20, { upward: false, top: 60, max_height: 120 }],
  ])("%s", (_, height, top, count, expected) => {
    expect(place_list(button(top), height, count)).toEqual(expected);
  });
});

describe("place_tooltip", () => {
  it.each([
    ["under the content when there is room below", { top: 100, bottom: 120, left: 50 }, { left: 50, top: 126 }],
    ["above when room below is short and above is not", { top: 600, bottom: 680, left: 50 }, { left: 50, bottom: 206 }],
    ["under when both sides are short", { top: 100, bottom: 700, left: 50 }, { left: 50, top: 706 }],
    ["kept 8 pixels from the left edge", { top: 0, bottom: 20, left: -30 }, { left: 8, top: 26 }],
    ["kept inside the right edge", { top: 0, bottom: 20, left: 900 }, { left: 1024 - 296, top: 26 }],
  ])("%s", (_, anchor, expected) => {
    expect(place_tooltip(anchor, 1024, 800)).toEqual(expected);
  });
});

describe("next_match", () => {
  const labels = ["Alpha", "Bêta", "alpine", "Gamma", "ambre"];
  it.each([
    ["the next one after the active", 0, "a", 2],
    ["then the one after", 2, "A", 4],
    ["wrapping round to the first", 4, "a", 0],
    ["another letter", 0, "g", 3],
    ["an accented label by its letter", 0, "b", 1],
    ["no match keeps the active row", 3, "z", 3],
  ])("%s", (_, active, key, expected) => {
    expect(next_match(labels, active, key)).toBe(expected);
  });
});
