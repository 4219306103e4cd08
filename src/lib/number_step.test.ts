import { describe, expect, it } from "vitest";
import { clamp, decimals_of, next_repeat_delay, step_value } from "./number_step";

describe("step_value", () => {
  const memory = { min: 512, max: 65536, step: 256 };
  it.each([
    ["no value, up, lands on min", null, 1, memory, 512],
    ["no value, down, lands on min", null, -1, memory, 512],
    ["no value, no min, up, lands on 0", null, 1, { step: 1 }, 0],
    ["no value, no min, down, lands on 0", null, -1, { step: 1 }, 0],
    ["a plain step up", 1024, 1, memory, 1280],
    ["held at max", 65500, 1, memory, 65536],
    ["held at min", 600, -1, memory, 512],
    ["rounded to the step's decimals", 0.1, 1, { step: 0.2 }, 0.3],
    ["half steps", 1.5, 1, { step: 0.5 }, 2],
    ["hundredths", 0.07, -1, { step: 0.01 }, 0.06],
  ] as const)("%s", (_, value, direction, rules, expected) => {
    expect(step_value(value, direction, rules)).toBe(expected);
  });
});

it.each([
  [1, 0],
  [256, 0],
  [0.5, 1],
  [0.25, 2],
  [0.001, 3],
])("decimals_of(%d) = %i", (step, expected) => {
  expect(decimals_of(step)).toBe(expected);
});

it.each([
  [5, 1, 10, 5],
  [-1, 0, 10, 0],
  [11, 0, 10, 10],
  [70000, undefined, 65536, 65536],
  [-5, undefined, undefined, -5],
])("clamp(%d, %s, %s) = %d", (value, min, max, expected) => {
  expect(clamp(value, min, max)).toBe(expected);
});

it("shortens the repeat delay by a fifth down to 45 ms", () => {
  const delays = [380];
  while (delays.length < 14) delays.push(next_repeat_delay(delays[delays.length - 1]));
  expect(delays[1]).toBe(304);
  expect(delays[2]).toBeCloseTo(243.2);
  expect(delays.at(-1)).toBe(45);
  expect(Math.min(...delays)).toBe(45);
});
