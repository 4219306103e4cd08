import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS as DEFAULTS } from "../testing/settings_fixture";
import { memory_text, save_payload, with_ram_max, with_ram_min } from "./settings";

describe("memory_text", () => {
  it.each([
    [4096, "4 Go"],
    [1536, "1,5 Go"],
    [512, "0,5 Go"],
    [10240, "10 Go"],
    [32768, "32 Go"],
    [16384 - 512, "15,5 Go"],
  ])("%i MiB → %s", (mib, text) => {
    expect(memory_text(mib)).toBe(text);
  });
});

describe("the memory sliders", () => {
  it.each([
    ["max above min", with_ram_max, 8192, { ramMinMb: 2048, ramMaxMb: 8192 }],
    ["max below min lowers min", with_ram_max, 1024, { ramMinMb: 1024, ramMaxMb: 1024 }],
    ["min below max", with_ram_min, 1024, { ramMinMb: 1024, ramMaxMb: 4096 }],
    ["min above max raises max", with_ram_min, 6144, { ramMinMb: 6144, ramMaxMb: 6144 }],
  ])("%s", (_, move, value, expected) => {
    const draft = { ...DEFAULTS };
    move(draft, value);
    expect(draft).toMatchObject(expected);
  });
});

describe("save_payload", () => {
  it.each([
    ["sizes kept", { windowWidth: 1920, windowHeight: 1080 }, { windowWidth: 1920, windowHeight: 1080 }],
    ["empty sizes", { windowWidth: null, windowHeight: null }, { windowWidth: 1280, windowHeight: 720 }],
    ["zero sizes", { windowWidth: 0, windowHeight: 0 }, { windowWidth: 1280, windowHeight: 720 }],
    ["unusable sizes", { windowWidth: Number.NaN, windowHeight: Number.POSITIVE_INFINITY }, { windowWidth: 1280, windowHeight: 720 }],
    ["paths trimmed", { javaPath: "  /usr/bin/java ", gameDir: "\t/jeux\n" }, { javaPath: "/usr/bin/java", gameDir: "/jeux" }],
    ["blank paths", { javaPath: "   ", gameDir: "" }, { javaPath: null, gameDir: null }],
    ["absent paths", { javaPath: null, gameDir: null }, { javaPath: null, gameDir: null }],
  ])("%s", (_, fields, expected) => {
    const payload = save_payload({ ...DEFAULTS, ...fields });
    expect(payload).toEqual({ ...DEFAULTS, ...expected });
    expect(Object.keys(payload)).toEqual(Object.keys(DEFAULTS));
  });
});
