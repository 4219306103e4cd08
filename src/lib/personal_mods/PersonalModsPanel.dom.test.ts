import { render, screen, waitFor, within } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { dismiss_toast, toasts } from "../toasts.svelte";
import type { ModUpdateStatus, PersonalMod } from "../bridge/records/personal_mods";
import PersonalModsPanel from "./PersonalModsPanel.svelte";

const MOD: PersonalMod = { file: "minimap.jar", name: "Minimap", version: "1.0", size: 2048, enabled: true, issues: [] };
const SODIUM: PersonalMod = {
  file: "sodium.jar",
  name: "Sodium",
  version: null,
  size: 3 * 1024 * 1024,
  enabled: true,
  issues: ["Prévu pour Minecraft 1.19.4, le modpack est en 1.20.1.", "Nécessite cloth-config, absent du modpack et de vos mods."],
};

const status = (file: string, state: ModUpdateStatus["status"], latest: ModUpdateStatus["latest"] = null): ModUpdateStatus => ({
  file,
  status: state,
  latest,
});
const release = (version: string, minecraft: string[], type = "release") => ({
  version,
  type,
  minecraft,
  url: `https://modrinth.com/project/P/version/${version}`,
});
const mod = (file: string, name: string): PersonalMod => ({ ...MOD, file, name });

let native: FakeNative;

function show(locked: boolean, handlers: CommandHandlers = {}, list: PersonalMod[] = [MOD]) {
  native = fake_native({ list_personal_mods: () => list, ...handlers });
  const view = render(PersonalModsPanel, { locked });
  return { user: userEvent.setup(), view };
}

// Settles once the panel has subscribed to the window's drag-and-drop events.
async function drags_listened() {
  await waitFor(() =>
    expect(native.messages.filter((m) => m.kind === "listen").map((m) => (m as { event: string }).event)).toEqual([
      "drag-enter",
      "drag-drop",
      "drag-leave",
    ]),
  );
}

const card = () => screen.getByRole("heading", { name: /Mods personnels/ }).closest(".card")!;

afterEach(() => {
  set_transport(null);
  for (const shown of [...toasts]) dismiss_toast(shown.id);
});

describe("the personal-mods panel", () => {
  it("shows each mod's name, version, file, size, state and issues, one row per copy", async () => {
    const disabled_copy = { ...MOD, enabled: false, size: 1024 };
    show(false, {}, [MOD, disabled_copy, SODIUM]);
    expect(await screen.findByRole("heading", { name: "Mods personnels (3)" })).toBeInTheDocument();
    const rows = within(card() as HTMLElement).getAllByRole("listitem");
    expect(rows).toHaveLength(3);
    expect(rows[0]).toHaveTextContent("Minimap 1.0");
    expect(within(rows[0]).getByText("1.0")).toHaveClass("text-qv-muted");
    expect(rows[0]).toHaveTextContent("minimap.jar · 2 Ko");
    expect(within(rows[0]).queryByText("Désactivé")).toBeNull();
    expect(within(rows[1]).getByText("Désactivé")).toBeInTheDocument();
    expect(within(rows[1]).getByRole("switch", { name: "Activer Minimap" })).not.toBeChecked();
    expect(within(rows[2]).getByText("Incompatible")).toBeInTheDocument();
    expect(rows[2]).toHaveTextContent("sodium.jar · 3,0 Mo");
    for (const issue of SODIUM.issues) expect(within(rows[2]).getByText(issue)).toHaveClass("text-qv-danger");
  });

  it("shows a mod's whole name and file name on hover", async () => {
    const name = "Un mod personnel au nom vraiment très long qui ne tient pas sur la ligne";
    const file = "un-mod-personnel-au-nom-vraiment-tres-long-qui-ne-tient-pas-sur-la-ligne-fabric.jar";
    show(false, {}, [{ ...MOD, name, file, version: "3.2.1" }]);
    expect(await screen.findByTitle(`${name} 3.2.1`)).toHaveTextContent(`${name} 3.2.1`);
    expect(screen.getByTitle(file)).toHaveTextContent(`${file} · 2 Ko`);
  });

  it("locks the changes while the game is busy but not the folder", async () => {
    show(true);
    expect(await screen.findByText("Minimap")).toBeInTheDocument();
    expect(screen.getByText(/Disponible quand Minecraft est fermé\./)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Ajouter des mods" })).toBeDisabled();
    expect(screen.getByRole("switch", { name: "Désactiver Minimap" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Retirer Minimap" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Ouvrir le dossier" })).toBeEnabled();
  });

  it("replaces the list with the command's answer after a switch", async () => {
    const { user } = show(false, { set_personal_mod_enabled: () => [{ ...MOD, enabled: false }] });
    await user.click(await screen.findByRole("switch", { name: "Désactiver Minimap" }));
    expect(native.calls("set_personal_mod_enabled")).toEqual([{ file: "minimap.jar", enabled: false }]);
    expect(await screen.findByText("Désactivé")).toBeInTheDocument();
  });

  it("adds picked mods: the new list, the files refused, and the removal notice", async () => {
    const { user } = show(false, {
      pick_personal_mods: () => ({
        mods: [MOD, SODIUM],
        errors: ["notes.zip : ce n'est pas un fichier .jar."],
        removed: ["Fabric API"],
      }),
    });
    await user.click(await screen.findByRole("button", { name: "Ajouter des mods" }));
    expect(await screen.findByText("Sodium")).toBeInTheDocument();
    expect(screen.getByText("notes.zip : ce n'est pas un fichier .jar.")).toHaveClass("text-qv-danger");
    expect(toasts.map(({ message, tone, duration }) => [message, tone, duration])).toEqual([
      ["Fabric API existe déjà dans le modpack, il est retiré de vos mods personnels.", "neutral", 8000],
    ]);
  });

  it("changes nothing and shows no error when the file dialog is cancelled", async () => {
    const { user } = show(false, { pick_personal_mods: () => null });
    const add = await screen.findByRole("button", { name: "Ajouter des mods" });
    await user.click(add);
    await waitFor(() => expect(add).toBeEnabled());
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
    expect(card().querySelectorAll(".text-qv-danger")).toHaveLength(0);
    expect(toasts).toEqual([]);
  });

  it.each([
    ["a switch", "Désactiver Minimap", "set_personal_mod_enabled"],
    ["a removal", "Retirer Minimap", "remove_personal_mod"],
  ] as const)("forgets the refused files of the last add after %s", async (_, control, command) => {
    const { user } = show(false, {
      pick_personal_mods: () => ({ mods: [MOD], errors: ["a.zip : ce n'est pas un fichier .jar."], removed: [] }),
      set_personal_mod_enabled: () => [{ ...MOD, enabled: false }],
      remove_personal_mod: () => [],
    });
    await user.click(await screen.findByRole("button", { name: "Ajouter des mods" }));
    expect(await screen.findByText("a.zip : ce n'est pas un fichier .jar.")).toBeInTheDocument();
    await user.click(screen.getByRole(command === "remove_personal_mod" ? "button" : "switch", { name: control }));
    await waitFor(() => expect(screen.queryByText("a.zip : ce n'est pas un fichier .jar.")).toBeNull());
    expect(native.calls(command)).toHaveLength(1);
  });

  it("adds the files dropped on the window, and shows the drag over the card", async () => {
    show(false, { add_personal_mods: () => ({ mods: [MOD, SODIUM], errors: [], removed: [] }) });
    await screen.findByText("Minimap");
    await drags_listened();
    native.emit("drag-enter", { paths: ["/home/orvane/sodium.jar"] });
    await waitFor(() => expect(card()).toHaveClass("border-qv-indigo"));
    native.emit("drag-drop", { paths: ["/home/orvane/sodium.jar"] });
    expect(await screen.findByText("Sodium")).toBeInTheDocument();
    expect(native.calls("add_personal_mods")).toEqual([{ paths: ["/home/orvane/sodium.jar"] }]);
    expect(card()).not.toHaveClass("border-qv-indigo");
  });

  it("ignores a drop while the game runs", async () => {
    show(true);
    await screen.findByText("Minimap");
    await drags_listened();
    native.emit("drag-enter", { paths: ["/tmp/a.jar"] });
    native.emit("drag-drop", { paths: ["/tmp/a.jar"] });
    expect(card()).not.toHaveClass("border-qv-indigo");
    expect(native.calls("add_personal_mods")).toEqual([]);
  });

  it("ignores a drop while an action is busy, and a drop without files", async () => {
    let finish_listing: (list: PersonalMod[]) => void = () => {};
    show(false, { list_personal_mods: () => new Promise<PersonalMod[]>((resolve) => (finish_listing = resolve)) });
    await drags_listened();
    native.emit("drag-drop", { paths: ["/tmp/a.jar"] });
    finish_listing([MOD]);
    await screen.findByText("Minimap");
    native.emit("drag-drop", { paths: [] });
    expect(native.calls("add_personal_mods")).toEqual([]);
  });

  it("stops listening to drops when it goes away", async () => {
    const { view } = show(false);
    await drags_listened();
    view.unmount();
    await waitFor(() => expect(native.messages.filter((m) => m.kind === "unlisten")).toHaveLength(3));
  });

  it("disables its changes while an action runs", async () => {
    let finish: () => void = () => {};
    const { user } = show(false, { open_personal_mods_folder: () => new Promise<null>((resolve) => (finish = () => resolve(null))) });
    await user.click(await screen.findByRole("button", { name: "Ouvrir le dossier" }));
    expect(screen.getByRole("button", { name: "Ouvrir le dossier" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Ajouter des mods" })).toBeDisabled();
    expect(screen.getByRole("switch", { name: "Désactiver Minimap" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Retirer Minimap" })).toBeDisabled();
    finish();
    await waitFor(() => expect(screen.getByRole("button", { name: "Retirer Minimap" })).toBeEnabled());
  });

  it.each([
    [
      "a command's message",
      { kind: "operation_failed", message: "Les mods personnels sont réservés au staff." },
      "Les mods personnels sont réservés au staff.",
    ],
    ["a refusal of the shell", "Command list_personal_mods not found", "Impossible de modifier les mods personnels."],
  ])("shows %s when the first listing fails", async (_, error, text) => {
    show(false, { list_personal_mods: () => Promise.reject(error) });
    expect(await screen.findByText(text)).toHaveClass("text-qv-danger");
    expect(screen.getByText("Aucun mod personnel.")).toBeInTheDocument();
  });

  describe("updates from Modrinth", () => {
    const shown_toasts = () => toasts.map(({ message, tone, duration }) => [message, tone, duration]);

    it("shows each mod's state against Modrinth, with the versions in the titles", async () => {
      const mods = ["carte", "loin", "vieux", "outils", "inconnu", "neuf", "stable"].map((name) => mod(`${name}.jar`, name));
      show(
        false,
        {
          check_personal_mod_updates: () => [
            status("carte.jar", "update", release("2.0", ["1.21.1", "1.21"], "beta")),
            status("loin.jar", "not-yet", release("3.0", ["1.21.5"])),
            status("vieux.jar", "none"),
            status("outils.jar", "up-to-date"),
            status("inconnu.jar", "unknown"),
            status("stable.jar", "update", release("1.4", ["1.21.1"])),
          ],
        },
        mods,
      );
      const update = await screen.findByRole("button", { name: "Mise à jour 2.0 (beta)" });
      expect(update).toHaveAttribute("title", "Minecraft 1.21.1, 1.21");
      expect(screen.getByRole("button", { name: "Mise à jour 1.4" })).toHaveAttribute("title", "Minecraft 1.21.1");
      expect(screen.getByRole("button", { name: "Tout mettre à jour (2)" })).toBeEnabled();
      const rows = within(card() as HTMLElement).getAllByRole("listitem");
      expect(within(rows[1]).getByText("Mise à jour pas encore pour ce Minecraft").closest("span[title]")).toHaveAttribute(
        "title",
        "Version 3.0 : Minecraft 1.21.5",
      );
      expect(within(rows[2]).getByText("Rien sur Modrinth pour ce Minecraft")).toBeInTheDocument();
      expect(within(rows[3]).getByText("À jour")).toBeInTheDocument();
      expect(within(rows[4]).getByText("Hors Modrinth")).toHaveAttribute(
        "title",
        "Ce jar n'est pas sur Modrinth : impossible de vérifier.",
      );
      // A mod the check left out shows no state.
      expect(rows[5].textContent).not.toMatch(/Mise à jour|Modrinth|À jour/);
      expect(shown_toasts()).toEqual([]);
    });

    it("updates every updatable mod, says which were, shows the failures and checks again", async () => {
      let checks = 0;
      const carte = mod("carte.jar", "Carte");
      const outils = mod("outils.jar", "Outils");
      const { user } = show(
        false,
        {
          check_personal_mod_updates: () =>
            ++checks === 1
              ? [
                  status("minimap.jar", "up-to-date"),
                  status("carte.jar", "update", release("1.1", ["1.21.1"])),
                  status("outils.jar", "update", release("2", ["1.21.1"])),
                ]
              : [
                  status("minimap.jar", "up-to-date"),
                  status("carte-1.1.jar", "up-to-date"),
                  status("outils.jar", "update", release("2", ["1.21.1"])),
                ],
          update_personal_mods: () => ({
            mods: [MOD, { ...carte, file: "carte-1.1.jar", version: "1.1" }, outils],
            updated: ["Carte"],
            errors: ["Outils : outils-2.jar : le fichier téléchargé est corrompu."],
          }),
        },
        [MOD, carte, outils],
      );
      await user.click(await screen.findByRole("button", { name: "Tout mettre à jour (2)" }));
      expect(native.calls("update_personal_mods")).toEqual([{ files: ["carte.jar", "outils.jar"] }]);
      expect(await screen.findByText("Outils : outils-2.jar : le fichier téléchargé est corrompu.")).toHaveClass("text-qv-danger");
      expect(screen.getByTitle("carte-1.1.jar")).toHaveTextContent("carte-1.1.jar · 2 Ko");
      expect(shown_toasts()).toEqual([["1 mod mis à jour : Carte.", "success", 8000]]);
      expect(await screen.findByRole("button", { name: "Tout mettre à jour (1)" })).toBeEnabled();
      expect(checks).toBe(2);
    });

    it("updates one mod from its row, and names them all when several were", async () => {
      const { user } = show(false, {
        check_personal_mod_updates: () => [status("minimap.jar", "update", release("1.1", ["1.21.1"]))],
        update_personal_mods: () => ({ mods: [MOD], updated: ["Minimap", "Minimap"], errors: [] }),
      });
      await user.click(await screen.findByRole("button", { name: "Mise à jour 1.1" }));
      expect(native.calls("update_personal_mods")).toEqual([{ files: ["minimap.jar"] }]);
      await waitFor(() => expect(shown_toasts()).toEqual([["2 mods mis à jour : Minimap, Minimap.", "success", 8000]]));
    });

    it("keeps the updates locked while the game runs, but not the check", async () => {
      show(true, { check_personal_mod_updates: () => [status("minimap.jar", "update", release("1.1", ["1.21.1"]))] });
      expect(await screen.findByRole("button", { name: "Mise à jour 1.1" })).toBeDisabled();
      expect(screen.getByRole("button", { name: "Tout mettre à jour (1)" })).toBeDisabled();
      expect(screen.getByRole("button", { name: "Vérifier les mises à jour" })).toBeEnabled();
    });

    it.each([
      [
        [status("minimap.jar", "update", release("1.1", ["1.21.1"])), status("b.jar", "update", release("2", ["1.21.1"]))],
        "2 mises à jour disponibles.",
      ],
      [[status("minimap.jar", "update", release("1.1", ["1.21.1"]))], "1 mise à jour disponible."],
      [[status("minimap.jar", "up-to-date")], "Tous les mods sont à jour."],
    ])("says what a check asked for found (%#)", async (answer, text) => {
      let checks = 0;
      const { user } = show(false, { check_personal_mod_updates: () => (++checks === 1 ? [] : answer) }, [MOD, mod("b.jar", "B")]);
      const check = await screen.findByRole("button", { name: "Vérifier les mises à jour" });
      await waitFor(() => expect(checks).toBe(1));
      expect(shown_toasts()).toEqual([]);
      await user.click(check);
      await waitFor(() => expect(shown_toasts()).toEqual([[text, "success", expect.any(Number)]]));
    });

    it.each([
      [
        "the command's message",
        { kind: "operation_failed", message: "Impossible de vérifier les mises à jour (Modrinth)." },
        "Impossible de vérifier les mises à jour (Modrinth).",
      ],
      ["a refusal of the shell", "Command check_personal_mod_updates not found", "Impossible de vérifier les mises à jour."],
    ])("shows %s when a check asked for fails, and nothing when a silent one does", async (_, error, text) => {
      const { user } = show(false, { check_personal_mod_updates: () => Promise.reject(error) });
      const check = await screen.findByRole("button", { name: "Vérifier les mises à jour" });
      await waitFor(() => expect(native.calls("check_personal_mod_updates")).toHaveLength(1));
      await waitFor(() => expect(check).toBeEnabled());
      expect(card().querySelectorAll(".text-qv-danger")).toHaveLength(0);
      await user.click(check);
      expect(await screen.findByText(text)).toHaveClass("text-qv-danger");
      expect(shown_toasts()).toEqual([]);
    });

    it("drops the failure of an update once a later check answers for its mod", async () => {
      const carte = mod("carte.jar", "Carte");
      const outils = mod("outils.jar", "Outils");
      const pending = [status("carte.jar", "update", release("1.1", ["1.21.1"])), status("outils.jar", "update", release("2", ["1.21.1"]))];
      // The update fails for both; the check that follows it still offers both updates; a later
      // check finds Carte up to date and says nothing of Outils.
      const answers = [pending, pending, [status("carte.jar", "up-to-date")]];
      const failures = ["Carte : Modrinth a répondu 503 Service Unavailable.", "Outils : Téléchargement impossible : délai dépassé"];
      const { user } = show(
        false,
        {
          check_personal_mod_updates: () => answers.shift() ?? [],
          update_personal_mods: () => ({ mods: [carte, outils], updated: [], errors: failures }),
        },
        [carte, outils],
      );
      await user.click(await screen.findByRole("button", { name: "Tout mettre à jour (2)" }));
      for (const failure of failures) expect(await screen.findByText(failure)).toHaveClass("text-qv-danger");
      await waitFor(() => expect(answers).toHaveLength(1));
      const check = screen.getByRole("button", { name: "Vérifier les mises à jour" });
      await waitFor(() => expect(check).toBeEnabled());
      for (const failure of failures) expect(screen.getByText(failure)).toBeInTheDocument();

      await user.click(check);
      expect(await screen.findByText("À jour")).toBeInTheDocument();
      expect(screen.queryByText(failures[0])).toBeNull();
      expect(screen.getByText(failures[1])).toBeInTheDocument();
    });

    it("keeps the refused files of an add through the check that follows it and later ones", async () => {
      const { user } = show(false, {
        check_personal_mod_updates: () => [status("minimap.jar", "up-to-date")],
        pick_personal_mods: () => ({ mods: [MOD], errors: ["minimap.jar : Permission non accordée"], removed: [] }),
      });
      await user.click(await screen.findByRole("button", { name: "Ajouter des mods" }));
      expect(await screen.findByText("minimap.jar : Permission non accordée")).toBeInTheDocument();
      const check = screen.getByRole("button", { name: "Vérifier les mises à jour" });
      await waitFor(() => expect(check).toBeEnabled());
      await user.click(check);
      await waitFor(() => expect(toasts.map(({ message }) => message)).toContain("Tous les mods sont à jour."));
      expect(screen.getByText("minimap.jar : Permission non accordée")).toBeInTheDocument();
    });

    it("checks again, silently, after mods are added", async () => {
      let checks = 0;
      const { user } = show(false, {
        check_personal_mod_updates: () => (++checks === 1 ? [] : [status("sodium.jar", "up-to-date")]),
        pick_personal_mods: () => ({ mods: [MOD, SODIUM], errors: [], removed: [] }),
      });
      await user.click(await screen.findByRole("button", { name: "Ajouter des mods" }));
      expect(await screen.findByText("À jour")).toBeInTheDocument();
      expect(checks).toBe(2);
      expect(shown_toasts()).toEqual([]);
    });
  });
});
