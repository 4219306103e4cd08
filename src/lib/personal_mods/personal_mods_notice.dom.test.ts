import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandHandlers } from "../testing/fake_native";
import type { Toast } from "../toasts.svelte";
import type { PersonalMod } from "../bridge/records/personal_mods";

const mod = (file: string, enabled: boolean, issues: string[] = []): PersonalMod => ({
  file,
  name: file.replace(".jar", ""),
  version: null,
  size: 1024,
  enabled,
  issues,
});

const THREE_ENABLED = [
  mod("a.jar", true, ["Nécessite x, absent du modpack et de vos mods."]),
  mod("b.jar", true),
  mod("c.jar", true),
  mod("d.jar", false),
];

let toasts: Toast[] = [];

// The summary is shown once per page load: each case loads the modules afresh, the bridge and
// the toasts with them.
async function notice(handlers: CommandHandlers) {
  const { fake_native } = await import("../testing/fake_native");
  ({ toasts } = await import("../toasts.svelte"));
  const native = fake_native({ get_settings: () => ({ personalModsEnabled: true }), ...handlers });
  const { personalModsNotice } = await import("./personal_mods_notice");
  await personalModsNotice();
  return { native, again: personalModsNotice };
}

const shown = () => toasts.map(({ message, tone, duration }) => [message, tone, duration]);

beforeEach(() => vi.resetModules());

describe("the personal mods summary after sign-in", () => {
  it("counts the enabled mods, the incompatible ones and their updates, in the danger tone", async () => {
    await notice({
      list_personal_mods: () => THREE_ENABLED,
      check_personal_mod_updates: () => [
        { file: "b.jar", status: "update" },
        { file: "c.jar", status: "update" },
        { file: "d.jar", status: "update" },
        { file: "a.jar", status: "up-to-date" },
      ],
    });
    expect(shown()).toEqual([["3 mods personnels chargés · 1 incompatible · 2 mises à jour disponibles.", "danger", 9000]]);
  });

  it("says only how many are loaded, in the neutral tone, when nothing is wrong and the check fails", async () => {
    await notice({
      list_personal_mods: () => [mod("a.jar", true)],
      check_personal_mod_updates: () => Promise.reject("hors ligne"),
    });
    expect(shown()).toEqual([["1 mod personnel chargé.", "neutral", 9000]]);
  });

  it.each([
    ["personal mods are switched off", { get_settings: () => ({ personalModsEnabled: false }) }],
    ["no mod is enabled", { list_personal_mods: () => [mod("d.jar", false)] }],
    ["the list cannot be read", { list_personal_mods: () => Promise.reject("non") }],
  ] as [string, CommandHandlers][])("shows nothing when %s", async (_, handlers) => {
    await notice({ list_personal_mods: () => THREE_ENABLED, check_personal_mod_updates: () => [], ...handlers });
    expect(shown()).toEqual([]);
  });

  it("is shown once per page load", async () => {
    const { native, again } = await notice({ list_personal_mods: () => [mod("a.jar", true)], check_personal_mod_updates: () => [] });
    await again();
    expect(shown()).toHaveLength(1);
    expect(native.calls("list_personal_mods")).toHaveLength(1);
  });
});
