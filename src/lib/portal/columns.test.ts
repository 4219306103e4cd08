import { expect, it } from "vitest";
import { fill_count } from "./columns";

it.each([
  [0, 260, 1],
  [259, 260, 1],
  [535, 260, 1],
  [536, 260, 2],
  [730, 260, 2],
  [812, 260, 3],
  [1210, 260, 4],
  [496, 240, 2],
  [751, 240, 2],
  [752, 240, 3],
])("a grid %i pixels wide holds %i-pixel cards in %i columns", (width, least, count) => {
  expect(fill_count(width, least)).toBe(count);
});
