import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { format_count, format_date, format_day_month, format_size, plural } from "./format";

// The narrow no-break space that groups digits by three.
const G = "\u202f";

describe("plural", () => {
  it.each([
    [1, "mod", "mods", "1 mod"],
    [0, "mod", "mods", "0 mod"],
    [2, "échec", "échecs", "2 échecs"],
    [3, "mod", undefined, "3 mods"],
    [1, "joueur", undefined, "1 joueur"],
    [2, "cheval", "chevaux", "2 chevaux"],
    [1284, "vue", undefined, `1${G}284 vues`],
  ])("plural(%i, %s, %s) = %s", (count, singular, plural_form, expected) => {
    expect(plural(count, singular, plural_form)).toBe(expected);
  });
});

describe("format_count", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, `1${G}000`],
    [1284, `1${G}284`],
    [1_234_567, `1${G}234${G}567`],
    [-4096, `-4${G}096`],
    ["1536,0", `1${G}536,0`],
    ["0,1234", "0,1234"],
  ])("format_count(%s) = %s", (count, expected) => {
    expect(format_count(count)).toBe(expected);
  });
});

describe("format_size", () => {
  it.each([
    [0, "1 Ko"],
    [100, "1 Ko"],
    [1024, "1 Ko"],
    [524_288, "512 Ko"],
    [1_048_575, `1${G}024 Ko`],
    [1_048_576, "1,0 Mo"],
    [1_572_864, "1,5 Mo"],
    [1_610_612_736, `1${G}536,0 Mo`],
  ])("format_size(%i) = %s", (bytes, expected) => {
    expect(format_size(bytes)).toBe(expected);
  });
});

// Zones far on either side of UTC, so that reading a plain date as UTC would land on another day.
describe.each([
  ["Pacific/Kiritimati", -14 * 60, "6 mars 2026"],
  ["Pacific/Pago_Pago", 11 * 60, "5 mars 2026"],
])("dates in %s", (zone, offset, late_evening_utc) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = saved;
  });

  it("runs in that zone", () => {
    expect(new Date(2026, 2, 5).getTimezoneOffset()).toBe(offset);
  });

  it.each([
    ["2026-03-05", "5 mars 2026"],
    ["2026-01-01", "1er janvier 2026"],
    ["2026-03-10", "10 mars 2026"],
    ["2026-03-11", "11 mars 2026"],
    ["2025-12-31", "31 décembre 2025"],
  ])("format_date of the day %s is %s", (text, expected) => {
    expect(format_date(text)).toBe(expected);
  });

  it("format_date of a full time shows the local day", () => {
    expect(format_date("2026-03-05T23:30:00Z")).toBe(late_evening_utc);
  });

  it("format_date of a local time on the first of a month writes 1er", () => {
    expect(format_date("2026-03-01T12:00:00")).toBe("1er mars 2026");
  });

  it.each([
    ["2026-03-05", "5 mars"],
    ["2026-08-01", "1er août"],
    ["2026-08-21", "21 août"],
    ["2026-12-31", "31 décembre"],
  ])("format_day_month(%s) = %s", (text, expected) => {
    expect(format_day_month(text)).toBe(expected);
  });
});
