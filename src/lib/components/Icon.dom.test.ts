import { render } from "@testing-library/svelte";
import { expect, it } from "vitest";
import { ICONS } from "../icons";
import Icon from "./Icon.svelte";

const drawing = (name: string) => {
  const { container, unmount } = render(Icon, { name });
  const svg = container.querySelector("svg")!;
  const paths = [...svg.querySelectorAll("path")].map((path) => path.getAttribute("d"));
  unmount();
  return { svg, paths };
};

it("draws every icon of the set as a hidden line drawing", () => {
  expect(Object.keys(ICONS)).toHaveLength(37);
  for (const name of Object.keys(ICONS)) {
    const { svg, paths } = drawing(name);
    expect(paths.length).toBeGreaterThan(0);
    expect(svg).toHaveAttribute("aria-hidden", "true");
    expect(svg).toHaveAttribute("stroke-width", "1.8");
  }
});

it("draws the servers icon for an unknown name", () => {
  expect(drawing("inconnu").paths).toEqual(drawing("servers").paths);
});

it("draws a screen's own drawing given as path data", () => {
  const { container } = render(Icon, { paths: ["M4 4h16", "M4 20h16"] });
  expect([...container.querySelectorAll("path")].map((path) => path.getAttribute("d"))).toEqual(["M4 4h16", "M4 20h16"]);
});
