import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { format_count, format_date, format_day_month, format_size, plural, read_date } from "./format";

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
    // The editor's date picker keeps a time with the day.
    ["2026-06-01T20:00", "1er juin"],
    ["2026-06-01T23:59:59", "1er juin"],
  ])("format_day_month(%s) = %s", (text, expected) => {
    expect(format_day_month(text)).toBe(expected);
  });

  it("a time with a zone shows the local day", () => {
    expect(format_day_month("2026-06-01T20:00:00Z")).toBe(late_evening_utc === "6 mars 2026" ? "2 juin" : "1er juin");
  });

  // Local times are counted in the zone once it is set: the expected moment is made in the test.
  type Parts = [number, number, number, number?, number?, number?];
  const moment = (zone: "local" | "utc", [year, month, day, hours = 0, minutes = 0, seconds = 0]: Parts) =>
    zone === "local"
      ? new Date(year, month - 1, day, hours, minutes, seconds).getTime()
      : Date.UTC(year, month - 1, day, hours, minutes, seconds);

  it.each<[string, string, "local" | "utc", Parts]>([
    ["a day, at local midnight", "2026-06-01", "local", [2026, 6, 1]],
    ["a day in a leap year's February", "2028-02-29", "local", [2028, 2, 29]],
    ["a day and time, local", "2026-06-01T20:00", "local", [2026, 6, 1, 20, 0]],
    ["with seconds", "2026-06-01T20:00:30", "local", [2026, 6, 1, 20, 0, 30]],
    ["with a fraction of a second", "2026-06-01T20:00:30.250", "local", [2026, 6, 1, 20, 0, 30]],
    ["in UTC", "2026-06-01T20:00Z", "utc", [2026, 6, 1, 20, 0]],
    ["with seconds in UTC", "2025-11-03T18:00:00Z", "utc", [2025, 11, 3, 18, 0]],
    ["ahead of UTC", "2026-06-01T20:00:00+02:00", "utc", [2026, 6, 1, 18, 0]],
    ["behind UTC, without a colon", "2026-06-01T20:00-0130", "utc", [2026, 6, 1, 21, 30]],
    ["across the year's end", "2026-01-01T00:30+01:00", "utc", [2025, 12, 31, 23, 30]],
  ])("read_date reads %s", (_, text, zone, parts) => {
    expect(read_date(text)?.getTime()).toBe(moment(zone, parts));
  });

  it.each([
    ["", "empty"],
    ["demain", "words"],
    ["2026-6-1", "single digits"],
    [" 2026-06-01", "a leading blank"],
    ["2026-06-01 20:00", "a blank for the T"],
    ["2026-13-01", "a thirteenth month"],
    ["2026-00-10", "month zero"],
    ["2026-02-29", "February 29 of a common year"],
    ["2026-04-31", "April 31"],
    ["2026-06-00", "day zero"],
    ["2026-06-01T24:00", "hour 24"],
    ["2026-06-01T20:60", "minute 60"],
    ["2026-06-01T20:00:60", "second 60"],
    ["2026-06-01T20", "an hour alone"],
    ["2026-06-01T20:00+25:00", "a zone beyond a day"],
    ["2026-06-01T20:00ZZ", "a doubled zone"],
    ["2026-06-01Z", "a zone without a time"],
  ])("read_date refuses %j (%s), and the dates show nothing", (text) => {
    expect(read_date(text)).toBeNull();
    expect(format_date(text)).toBe("");
    expect(format_day_month(text)).toBe("");
  });
});
