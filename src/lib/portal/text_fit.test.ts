import { describe, expect, it } from "vitest";
import { pixel_fit_size, rem_fit_size } from "./text_fit";

describe("pixel_fit_size", () => {
  it.each([
    ["text that fits keeps the largest size", 28, 60, 800, 600, 60],
    ["text twice too wide halves", 28, 60, 400, 800, 30],
    ["the size is rounded down", 28, 60, 500, 700, 42],
    ["the size never goes under the least", 28, 60, 100, 800, 28],
    ["an unmeasured parent changes nothing", 28, 60, 0, 800, 60],
  ])("%s", (_, min, max, available, full, expected) => {
    expect(pixel_fit_size(min, max, available, full)).toBe(expected);
  });
});

describe("rem_fit_size", () => {
  it.each([
    ["text that fits", 1.25, 1.875, 16, 300, 200, { size: 30, wrap: false }],
    ["text a bit too wide", 1.25, 1.875, 16, 300, 360, { size: 25, wrap: false }],
    ["text far too wide wraps at the least size", 1.25, 1.875, 16, 100, 400, { size: 20, wrap: true }],
    ["a larger root", 1.5, 3.75, 20, 600, 1000, { size: 45, wrap: false }],
    ["a hidden element", 1.5, 3.75, 16, 0, 1000, { size: 60, wrap: false }],
  ])("%s", (_, min, max, root, visible, full, expected) => {
    expect(rem_fit_size(min, max, root, visible, full)).toEqual(expected);
  });
});
