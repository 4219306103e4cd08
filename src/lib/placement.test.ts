import { describe, expect, it } from "vitest";
import { next_match, place_beside, place_list, place_popup, place_toolbar, place_tooltip } from "./placement";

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

describe("place_popup", () => {
  const cursor = (top: number) => ({ top, bottom: top + 20 });

  it.each([
    // [case, window height, anchor top, wanted, expected]
    ["room below", 700, 100, 476, { upward: false, top: 128, max_height: 564 }],
    ["near the bottom: above", 700, 600, 476, { upward: true, bottom: 108, max_height: 584 }],
    ["neither side has room: the larger one, scrolling", 560, 300, 476, { upward: true, bottom: 268, max_height: 284 }],
    ["neither side has room, more below", 560, 200, 476, { upward: false, top: 228, max_height: 324 }],
    ["just enough room below", 560, 60, 476, { upward: false, top: 88, max_height: 464 }],
    ["its anchor below the window: along the bottom edge", 560, 578, 476, { upward: true, bottom: 8, max_height: 544 }],
    ["its anchor above the window: along the top edge", 560, -100, 476, { upward: false, top: 8, max_height: 544 }],
    ["a tiny window: the larger side, however little it leaves", 60, 30, 476, { upward: true, bottom: 38, max_height: 14 }],
    ["a window shorter than the anchor: never a negative height", 10, 0, 476, { upward: false, top: 18, max_height: 0 }],
  ])("%s", (_, height, top, wanted, expected) => {
    expect(place_popup(cursor(top), height, wanted, 8)).toEqual(expected);
  });
});

describe("place_beside", () => {
  // A calendar 320 pixels wide that wants 420 pixels, opened 4 pixels from a 36-pixel trigger.
  const calendar = { width: 320, wanted: 420 };
  const trigger = (left: number, top: number) => ({ left, top, bottom: top + 36 });

  it.each([
    // [case, window, trigger, expected]
    ["room below", [1100, 700], trigger(400, 100), { upward: false, top: 140, max_height: 552, left: 400 }],
    ["flipped above near the foot", [1100, 700], trigger(400, 500), { upward: true, bottom: 204, max_height: 488, left: 400 }],
    ["kept off the right edge", [900, 560], trigger(700, 100), { upward: false, top: 140, max_height: 412, left: 572 }],
    ["kept off the left edge", [900, 560], trigger(-40, 100), { upward: false, top: 140, max_height: 412, left: 8 }],
    ["a tiny window: the larger side, scrolling", [300, 100], trigger(0, 50), { upward: true, bottom: 54, max_height: 38, left: 8 }],
    [
      "a window narrower than the pop-up: along its left edge",
      [200, 700],
      trigger(100, 100),
      { upward: false, top: 140, max_height: 552, left: 8 },
    ],
  ])("%s", (_, [width, height], anchor, expected) => {
    expect(place_beside(anchor, calendar, { width, height }, 4)).toEqual(expected);
  });
});

describe("place_toolbar", () => {
  // A window 1,100 pixels wide whose main area begins after a 288-pixel sidebar.
  const area = { left: 288, right: 1100 };

  it.each([
    ["centred over the selection", { left: 600, right: 700, top: 400 }, 200, { left: 650, top: 390 }],
    ["kept inside the main area on the left", { left: 300, right: 320, top: 400 }, 560, { left: 576, top: 390 }],
    ["kept 190 pixels from the window's right edge", { left: 1000, right: 1090, top: 400 }, 100, { left: 910, top: 390 }],
    ["kept inside the main area on the right", { left: 1000, right: 1090, top: 400 }, 560, { left: 812, top: 390 }],
    ["never above 130 pixels", { left: 600, right: 700, top: 50 }, 200, { left: 650, top: 130 }],
    ["wider than the main area: centred in it", { left: 300, right: 320, top: 400 }, 900, { left: 694, top: 390 }],
  ])("%s", (_, selection, toolbar_width, expected) => {
    expect(place_toolbar(selection, toolbar_width, area, 1100)).toEqual(expected);
  });

  it("keeps 190 pixels from the left edge of a window without sidebar", () => {
    expect(place_toolbar({ left: 0, right: 10, top: 400 }, 100, { left: 0, right: 1100 }, 1100)).toEqual({ left: 190, top: 390 });
  });
});
