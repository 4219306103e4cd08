import { describe, expect, it } from "vitest";
import type { Block } from "../bridge/records/portal";
import { article_body, card_button, card_text, type CardSettings } from "./article_form";
import { is_valid_colour, normalize_colour } from "./season_colour";

const card = (settings: Partial<CardSettings>): CardSettings => ({
  label: "",
  url: "",
  applications_shown: false,
  applications_open: true,
  deadline: "",
  ...settings,
});

describe("the home card's settings", () => {
  it.each<[string, Partial<CardSettings>, ReturnType<typeof card_button>]>([
    ["no button", {}, null],
    ["a button", { label: " Postuler ", url: "https://quorvel.fr/p" }, { label: "Postuler", url: "https://quorvel.fr/p" }],
    ["an address without a scheme", { label: "Postuler", url: "quorvel.fr/p" }, { label: "Postuler", url: "https://quorvel.fr/p" }],
    ["a text without an address", { label: "Postuler" }, undefined],
    ["an address without a text", { url: "https://quorvel.fr" }, undefined],
    ["a blank text", { label: "  ", url: "https://quorvel.fr" }, undefined],
    ["a script address", { label: "Go", url: "javascript:alert(1)" }, undefined],
  ])("%s", (_name, settings, button) => {
    expect(card_button(card(settings))).toEqual(button);
  });

  it.each<[string, Partial<CardSettings>, unknown]>([
    ["nothing on the card", {}, null],
    [
      "open applications with a deadline",
      { applications_shown: true, deadline: "2026-12-20T20:00" },
      { button: null, applications: { open: true, deadline: "2026-12-20T20:00" } },
    ],
    ["open applications without a deadline", { applications_shown: true }, { button: null, applications: { open: true, deadline: null } }],
    [
      "closed applications drop the deadline",
      { applications_shown: true, applications_open: false, deadline: "2026-12-20T20:00" },
      { button: null, applications: { open: false, deadline: null } },
    ],
  ])("%s", (_name, settings, sent) => {
    expect(article_body(" Titre ", null, [], null, card(settings))).toEqual({ title: "Titre", image: null, blocks: [], card: sent });
  });
});

describe("card_text", () => {
  const p = (text: string): Block => ({
    t: "paragraph",
    children: [{ t: "strong", children: [{ t: "text", text }] }, { t: "br" }, { t: "text", text: "fin" }],
  });
  it.each<[string, Block[], string | null]>([
    ["no paragraph", [{ t: "heading", level: 2, children: [{ t: "text", text: "Titre" }] }], null],
    ["the first paragraph's words", [{ t: "rule" }, p("début"), p("autre")], "début fin"],
    ["a long paragraph is cut at 180 characters", [p(`${"a".repeat(179)} b`)], `${"a".repeat(179)}…`],
  ])("%s", (_name, blocks, text) => {
    expect(card_text(blocks)).toBe(text);
  });
});

describe("season colours", () => {
  it.each<[string, string, boolean]>([
    [" #A1B2C3 ", "#a1b2c3", true],
    ["A1B2C3", "#a1b2c3", true],
    ["#abc", "#abc", false],
    ["#gggggg", "#gggggg", false],
  ])("%j is saved as %j: %s", (typed, colour, valid) => {
    expect(normalize_colour(typed)).toBe(colour);
    expect(is_valid_colour(colour)).toBe(valid);
  });
});
