import { describe, expect, it } from "vitest";
import { update_failures } from "./personal_mods";
import type { PersonalMod } from "../bridge/records/personal_mods";

const mod = (file: string, name: string): PersonalMod => ({ file, name, version: null, size: 1, enabled: true, issues: [] });

describe("update_failures", () => {
  const mods = [mod("carte.jar", "Carte"), mod("outils.jar", "Outils"), mod("outils-fork.jar", "Outils"), mod("b.jar", "B")];

  it.each([
    ["each failure to the file of its mod", ["carte.jar", "outils.jar"], ["Carte : a", "Outils : b"], ["carte.jar", "outils.jar"]],
    [
      "two mods of one name, in the order asked",
      ["outils.jar", "outils-fork.jar"],
      ["Outils : a", "Outils : b"],
      ["outils.jar", "outils-fork.jar"],
    ],
    ["a skipped file leaves no failure", ["carte.jar", "outils-fork.jar"], ["Outils : b"], ["outils-fork.jar"]],
    ["a name that only begins another's", ["b.jar"], ["Bis : a"], [null]],
    ["a file not in the list", ["absent.jar"], ["Absent : a"], [null]],
  ])("%s", (_, files, texts, expected) => {
    expect(update_failures(mods, files, texts)).toEqual(texts.map((text, index) => ({ text, file: expected[index] })));
  });
});
