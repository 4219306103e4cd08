import { describe, expect, it } from "vitest";
import type { DraftMod, ModpackView, ServerEntry } from "../bridge/records/admin";
import { JPEG_QUALITIES, shrunk_size, small_enough_jpeg } from "./picture_shrink";
import {
  blocking_message,
  change_kind,
  change_kind_label,
  confirmation_text,
  failed_files_text,
  next_version,
  publication_status,
  publishes_beta,
  updated_mods_text,
  updates_checked_text,
} from "./publication";
import { drop_index, move_server, press_delete, servers_changed, servers_complete, servers_to_save } from "./server_list";

const mod = (name: string, compatible: boolean | null = true): DraftMod => ({
  id: name.toLowerCase(),
  name,
  version: "1",
  file: `${name}.jar`,
  size: 1,
  audience: "all",
  compatible,
  minecraft: "1.21",
  provides: [],
});

const view = (over: Partial<ModpackView> = {}): ModpackView => ({
  draft: { minecraftVersion: "1.21.1", mods: [mod("Sodium"), mod("Lithium")] },
  dependencyIssues: [],
  release: null,
  beta: null,
  unpublished: { release: true, beta: true },
  versioning: {
    defaultBeta: false,
    defaultBump: "minor",
    hasRelease: true,
    options: {
      patch: { release: "1.0.1", beta: "1.0.1-beta.1" },
      minor: { release: "1.1.0", beta: "1.1.0-beta.1" },
      major: { release: "2.0.0", beta: "2.0.0-beta.1" },
    },
  },
  configs: [],
  ...over,
});

describe("publication values", () => {
  it.each([
    [null, null, false, "minor", "1.1.0"],
    ["beta", null, true, "minor", "1.1.0-beta.1"],
    ["release", "major", false, "major", "2.0.0"],
    ["beta", "patch", true, "patch", "1.0.1-beta.1"],
  ] as const)("channel %s, change %s", (channel, bump, beta, kind, next) => {
    const v = view();
    expect(publishes_beta(v, channel)).toBe(beta);
    expect(change_kind(v, bump)).toBe(kind);
    expect(next_version(v, beta, kind)).toBe(next);
  });

  it("falls back to beta and patch, and an empty next version, without versioning", () => {
    const v = view({ versioning: undefined as unknown as ModpackView["versioning"] });
    expect([publishes_beta(v, null), change_kind(v, null), next_version(v, true, "patch")]).toEqual([true, "patch", ""]);
  });

  it.each<[string, Partial<ModpackView["versioning"]["options"]>, string]>([
    ["a kind the draft offers", { major: { release: "2.0.0", beta: "2.0.0-beta.1" } }, "Majeure (2.0.0)"],
    ["a kind missing from the draft", { patch: { release: "1.0.1", beta: "1.0.1-beta.1" } }, "Majeure"],
    ["a kind without a release", { major: { release: "", beta: "2.0.0-beta.1" } }, "Majeure"],
  ])("change kind label for %s", (_name, options, label) => {
    const versioning = { ...view().versioning, options: options as ModpackView["versioning"]["options"] };
    expect(change_kind_label(view({ versioning }), "Majeure", "major")).toBe(label);
  });

  it.each([
    [{ draft: { minecraftVersion: null, mods: [mod("A", false)] } }, "Choisissez une version de Minecraft."],
    [
      {
        draft: { minecraftVersion: "1.21.1", mods: [mod("A", false), mod("B", null), mod("C", false)] },
        dependencyIssues: [{ mod: "b", dependency: "fabric-api", kind: "missing" }],
      },
      "Incompatible avec Minecraft 1.21.1 : A, C.",
    ],
    [
      {
        dependencyIssues: [
          { mod: "a", dependency: "fabric-api", kind: "missing" },
          { mod: "b", dependency: "cloth", kind: "missing" },
          { mod: "c", dependency: "fabric-api", kind: "audience" },
        ],
      },
      "Il manque des dépendances (fabric-api, cloth) : Minecraft ne démarrerait pas.",
    ],
    [{}, null],
  ])("blocking message %#", (over, expected) => expect(blocking_message(view(over))).toBe(expected));

  it.each([
    [{ release: true, beta: true }, true, "● Modifications non publiées"],
    [{ release: true, beta: false }, true, "● Bêta pas encore publiée pour tous"],
    [{ release: true, beta: false }, false, "● Modifications non publiées"],
    [{ release: false, beta: false }, true, "● Brouillon identique"],
    [{ release: false, beta: true }, false, "● Brouillon identique"],
  ])("status for %o, beta %s", (unpublished, beta, text) => {
    expect(publication_status(view({ unpublished }), beta)).toBe(text);
  });

  it.each([
    [true, 2, "Publier la bêta 9.9 (Minecraft 1.21.1, 2 mods) ? Seuls les hosts pourront l'installer."],
    [
      false,
      1,
      "Publier la version 9.9 pour tous (Minecraft 1.21.1, 1 mod) ? Chaque joueur mettra à jour son installation à son prochain lancement.",
    ],
  ])("confirmation, beta %s", (beta, count, text) => {
    const mods = [mod("A"), mod("B")].slice(0, count);
    expect(confirmation_text(view({ draft: { minecraftVersion: "1.21.1", mods } }), beta, "9.9")).toBe(text);
  });

  it.each([
    [updates_checked_text(0), "Tous les mods sont à jour."],
    [updates_checked_text(1), "1 mise à jour disponible."],
    [updates_checked_text(3), "3 mises à jour disponibles."],
    [updated_mods_text(["Sodium"]), "1 mod mis à jour : Sodium."],
    [updated_mods_text(["A", "B"]), "2 mods mis à jour : A, B."],
    [failed_files_text(["x: bad"]), "1 échec : x: bad"],
    [failed_files_text(["a", "b"]), "2 échecs : a · b"],
  ])("toast text %s", (actual, expected) => expect(actual).toBe(expected));
});

describe("picture shrink", () => {
  it.each([
    [4000, 3000, 1600, 1200],
    [1000, 5000, 1000, 5000],
    [1600, 900, 1600, 900],
    [3201, 1001, 1600, 500],
    [1601, 3, 1600, 3],
  ])("%ix%i becomes %ix%i", (w, h, width, height) => expect(shrunk_size(w, h)).toEqual({ width, height }));

  const sized = (bytes: number) => new Blob([new Uint8Array(bytes)]);

  it.each([
    [[2_000_000, 1_048_576], [0.86, 0.78], 1_048_576],
    [[900_000], [0.86], 900_000],
    [[5e6, 4e6, 3e6, null, 1000], JPEG_QUALITIES, 1000],
  ])("tries the qualities in order until small enough (%#)", async (sizes, tried, kept) => {
    const asked: number[] = [];
    const blob = await small_enough_jpeg(async (quality) => {
      const size = sizes[asked.length];
      asked.push(quality);
      return size === null ? null : sized(size);
    });
    expect(asked).toEqual(tried);
    expect(blob.size).toBe(kept);
  });

  it("fails when even the lowest quality is too heavy", async () => {
    const asked: number[] = [];
    await expect(small_enough_jpeg(async (q) => (asked.push(q), sized(1_048_577)))).rejects.toThrow(
      "Image trop lourde même réduite : choisissez-en une plus simple.",
    );
    expect(asked).toEqual([0.86, 0.78, 0.7, 0.6, 0.5]);
  });
});

describe("server list editing", () => {
  const server = (name: string, id?: string): ServerEntry => ({
    ...(id ? { id } : {}),
    name,
    address: `${name}.example:25565`,
    restricted: false,
    requiresLauncher: false,
  });
  const names = (list: ServerEntry[]) => list.map((s) => s.name);
  const list = [server("a", "1"), server("b", "2"), server("c", "3")];

  it.each([
    [0, 1, ["b", "a", "c"]],
    [2, 0, ["c", "a", "b"]],
    [1, 1, ["a", "b", "c"]],
    [0, 3, ["a", "b", "c"]],
    [-1, 0, ["a", "b", "c"]],
  ])("move %i to %i", (from, to, expected) => {
    expect(names(move_server(list, from, to))).toEqual(expected);
    expect(names(list)).toEqual(["a", "b", "c"]);
  });

  it.each([
    [[10, 20, 30], 5, 0],
    [[10, 20, 30], 15, 1],
    [[10, 20, 30], 20, 2],
    [[10, 20, 30], 99, 2],
  ])("drop index over %o at %i", (bottoms, y, index) => expect(drop_index(bottoms, y)).toBe(index));

  it("a stored server takes two presses on the same row, a new one goes at once", () => {
    const rows = [...list, server("new")];
    expect(press_delete(rows, 1, null)).toEqual({ removed: null, armed: 1 });
    expect(press_delete(rows, 1, 0)).toEqual({ removed: null, armed: 1 });
    expect(names(press_delete(rows, 1, 1).removed ?? [])).toEqual(["a", "c", "new"]);
    expect(names(press_delete(rows, 3, null).removed ?? [])).toEqual(["a", "b", "c"]);
  });

  it("adding a row makes the list changed but incomplete until both texts are filled", () => {
    const added = [...list, { name: "", address: "", restricted: false, requiresLauncher: false }];
    expect([servers_changed(list, added), servers_complete(added)]).toEqual([true, false]);
    added[3] = { ...added[3], name: " d ", address: "  " };
    expect(servers_complete(added)).toBe(false);
    added[3] = { ...added[3], address: " d.example " };
    expect(servers_complete(added)).toBe(true);
    expect(servers_to_save(added)[3]).toEqual({ name: "d", address: "d.example", restricted: false, requiresLauncher: false });
    expect(
      servers_changed(
        list,
        list.map((s) => ({ ...s })),
      ),
    ).toBe(false);
  });
});
