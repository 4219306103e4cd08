import { describe, expect, it } from "vitest";
import { trimmed_height, type Follower } from "./float_trim";

const line = (top: number, line_height = 28): Follower => ({ top, line_height, is_figure: false });
const figure = (top: number): Follower => ({ top, line_height: NaN, is_figure: true });

// A figure whose bottom lies at 500 px, holding a 200 px picture.
const BOTTOM = 500;
const PICTURE = 200;

describe("trimmed_height", () => {
  it.each<[string, Follower[], number | null]>([
    ["no element after the figure", [], null],
    ["overhang of 10 px on a 28 px line: 10 + 18 px shorter", [line(490)], 172],
    ["overhang of exactly 1.05 lines still trims", [line(479, 20)], 161],
    ["overhang just over 1.05 lines goes on to the next element", [line(478.5, 20)], null],
    ["an element that starts at the figure's bottom stops the walk", [line(500), line(495)], null],
    ["an element below the figure stops the walk", [line(520), line(495)], null],
    ["40 px above the bottom is more than a line: the walk goes on", [line(460), line(490)], 172],
    ["a figure ends the walk", [line(460), figure(470), line(490)], null],
    ["a line height that is no number never trims, the walk goes on", [line(490, NaN), line(495)], 177],
    ["the first element that fits decides, even when nothing is kept", [line(460), line(490, 28), line(495)], 172],
  ])("%s", (_, followers, expected) => {
    expect(trimmed_height(BOTTOM, PICTURE, followers)).toBe(expected);
  });

  it.each<[string, number, number | null]>([
    ["a picture that would stay 80 px high is trimmed", 108, 80],
    ["a picture that would drop under 80 px keeps its height", 107, null],
  ])("%s", (_, picture, expected) => {
    expect(trimmed_height(BOTTOM, picture, [line(490)])).toBe(expected);
  });

  it("stops measuring at the element that decides", () => {
    const measured: number[] = [];
    function* followers(): Generator<Follower> {
      for (const top of [460, 490, 495, 498]) {
        measured.push(top);
        yield line(top);
      }
    }
    trimmed_height(BOTTOM, PICTURE, followers());
    expect(measured).toEqual([460, 490]);
  });
});
