import { describe, expect, it } from "vitest";
import { fit_rem, fit_rem_field, pixel_fit_size, rem_fit_size } from "./text_fit";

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

describe("fit_rem_field", () => {
  // jsdom lays nothing out: the field measures its text as 0.5 em per character on one line, and
  // as lines of its visible width once it wraps.
  function field(text: string, visible = 300) {
    const parent = document.createElement("div");
    const area = document.createElement("textarea");
    area.value = text;
    parent.append(area);
    document.body.append(parent);
    const size = () => parseFloat(area.style.fontSize);
    const full = () => area.value.length * size() * 0.5;
    Object.defineProperties(area, {
      clientWidth: { get: () => visible },
      scrollWidth: { get: () => (area.style.whiteSpace === "nowrap" ? full() : Math.min(full(), visible)) },
      scrollHeight: { get: () => (area.style.whiteSpace === "nowrap" ? 1 : Math.ceil(full() / visible)) * size() },
    });
    const stop = fit_rem_field(1.5, 3.75)(area) as () => void;
    const detach = () => {
      stop();
      parent.remove();
    };
    return { area, size, detach };
  }

  it("keeps a short title on one line at the largest size, as tall as that line", () => {
    const { area, size, detach } = field("Court");
    expect([size(), area.style.whiteSpace, area.style.height]).toEqual([60, "nowrap", "60px"]);
    detach();
  });

  it("wraps a long title at the least size and grows to show every line", () => {
    const { area, size, detach } = field("Dévoilé : le grand tournoi d'été de la saison Éclipse");
    expect([size(), area.style.whiteSpace, area.style.height]).toEqual([24, "", "72px"]);
    detach();
  });

  it("fits again as the title is typed", () => {
    const { area, size, detach } = field("Court");
    area.value = "Dévoilé : le grand tournoi d'été de la saison Éclipse";
    area.dispatchEvent(new Event("input"));
    expect([size(), area.style.height]).toEqual([24, "72px"]);
    area.value = "Court";
    area.dispatchEvent(new Event("input"));
    expect([size(), area.style.whiteSpace, area.style.height]).toEqual([60, "nowrap", "60px"]);
    detach();
  });
});

describe("fit_rem", () => {
  // Widths that the web view drew "L'équipe recrute des animateurs" at, in a card 330 pixels wide:
  // its letters land on whole pixels, so 29 pixels, the proportional guess from its width at 30,
  // is still 7 pixels too wide.
  const drawn: Record<number, number> = {
    20: 224,
    21: 236,
    22: 250,
    23: 256,
    24: 278,
    25: 283,
    26: 287,
    27: 307,
    28: 310,
    29: 337,
    30: 340,
  };

  function title(visible: number) {
    const parent = document.createElement("div");
    const heading = document.createElement("h3");
    heading.textContent = "L'équipe recrute des animateurs";
    parent.append(heading);
    document.body.append(parent);
    const size = () => parseFloat(heading.style.fontSize);
    const full = () => drawn[Math.round(size())] ?? 0;
    Object.defineProperties(heading, {
      clientWidth: { get: () => visible },
      scrollWidth: { get: () => (heading.style.whiteSpace === "nowrap" ? Math.max(full(), visible) : visible) },
      getBoundingClientRect: { value: () => ({ width: visible }) },
    });
    const stop = fit_rem(1.25, 1.875)(heading) as () => void;
    return { heading, size, stop };
  }

  it.each([
    ["a size less than the guess", 330, 28, "nowrap"],
    ["the largest size when it fits", 340, 30, "nowrap"],
    ["the least size, wrapping, when even that is too wide", 220, 20, ""],
  ])("takes %s", (_, visible, expected, white_space) => {
    const { heading, size, stop } = title(visible);
    expect([size(), heading.style.whiteSpace]).toEqual([expected, white_space]);
    stop();
  });
});
