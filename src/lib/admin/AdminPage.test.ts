import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { dismiss_toast, toasts } from "../toasts.svelte";
import AdminPage from "./AdminPage.svelte";
import type { DraftMod, ModpackView, ServerEntry } from "./modpack_admin";

const mod = (id: string, audience: DraftMod["audience"] = "all"): DraftMod => ({
  id,
  name: id,
  version: "1",
  file: `${id}.jar`,
  size: 2048,
  audience,
  compatible: true,
  minecraft: "1.21.4",
  provides: [],
});

const VIEW: ModpackView = {
  draft: { minecraftVersion: "1.21.4", mods: [mod("sodium"), mod("tools", "staff")] },
  dependencyIssues: [],
  release: null,
  beta: null,
  unpublished: { release: true, beta: true },
  versioning: {
    defaultBeta: false,
    defaultBump: "patch",
    hasRelease: false,
    options: {
      patch: { release: "1.0.1", beta: "1.0.1-beta.1" },
      minor: { release: "1.1.0", beta: "1.1.0-beta.1" },
      major: { release: "2.0.0", beta: "2.0.0-beta.1" },
    },
  },
  configs: [],
};

const SERVERS: ServerEntry[] = [
  { id: "a", name: "Lobby", address: "l:1", restricted: false, requiresLauncher: false },
  { id: "b", name: "Survie", address: "s:1", restricted: false, requiresLauncher: false },
  { id: "c", name: "Event", address: "e:1", restricted: false, requiresLauncher: false },
];

let native: FakeNative;

function show(handlers: CommandHandlers = {}) {
  native = fake_native({
    admin_get_modpack: () => VIEW,
    admin_get_minecraft_versions: () => ({ versions: [{ id: "1.21.4", type: "release" }] }),
    admin_get_servers: () => ({ servers: SERVERS }),
    admin_signing_status: () => ({ publicKey: null }),
    admin_get_resourcepack: () => ({ mode: "auto", url: null }),
    admin_get_launcher_history: () => ({ entries: [] }),
    admin_devices_signing_key: () => ({ publicKey: null }),
    get_login_images: () => [],
    get_welcome_image: () => null,
    admin_update_servers: ({ servers }) => ({ servers }),
    ...handlers,
  });
  const onPublished = vi.fn();
  render(AdminPage, { onPublished });
  return { user: userEvent.setup(), onPublished };
}

// Settles once the whole loading sequence has run: the wrapper frees the page after its last step.
const loaded = () =>
  waitFor(() => {
    expect(native.calls("get_welcome_image")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Ajouter un serveur" })).toBeEnabled();
  });
const names = () => screen.getAllByRole("textbox", { name: "Nom du serveur" }).map((input) => (input as HTMLInputElement).value);

afterEach(() => {
  set_transport(null);
  for (const shown of [...toasts]) dismiss_toast(shown.id);
});

describe("the administration page", () => {
  it("stops loading at the first failure, shows its text and keeps what was read", async () => {
    show({
      admin_get_resourcepack: () => {
        throw { kind: "network", message: "Problème de connexion réseau." };
      },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("Problème de connexion réseau.");
    expect(screen.getByText("Serveurs (3)")).toBeInTheDocument();
    expect(native.calls("admin_get_launcher_history")).toEqual([]);
  });

  it("publishes through the confirmation on the chosen channel", async () => {
    const { user, onPublished } = show({ admin_publish: () => ({ ...VIEW, unpublished: { release: false, beta: true } }) });
    await loaded();
    await user.click(screen.getByRole("button", { name: "Publier" }));
    expect(screen.getByTestId("publication-confirmation")).toHaveTextContent(
      "Publier la version 1.0.1 pour tous (Minecraft 1.21.4, 2 mods) ?",
    );
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    await user.click(screen.getByRole("switch", { name: "Publier en bêta" }));
    expect(screen.getByTestId("next-version")).toHaveTextContent("1.0.1-beta.1");
    await user.click(screen.getByRole("button", { name: "Publier" }));
    await user.click(screen.getByRole("button", { name: "Confirmer la publication" }));
    await waitFor(() => expect(onPublished).toHaveBeenCalledTimes(1));
    expect(native.calls("admin_publish")).toEqual([{ beta: true, bump: "patch" }]);
  });

  it("uploads dropped files to the open tab, and ignores a drop while an action runs", async () => {
    let release_removal: (view: ModpackView) => void = () => {};
    const { user } = show({
      admin_add_mods: () => ({ view: VIEW, errors: ["x.jar : refusé"] }),
      admin_remove_mod: () => new Promise<ModpackView>((resolve) => (release_removal = resolve)),
    });
    await loaded();
    await user.click(screen.getByRole("tab", { name: /Staff/ }));
    native.emit("drag-drop", { paths: ["/tmp/a.jar", "/tmp/b.jar"] });
    await screen.findByText("x.jar : refusé");
    expect(native.calls("admin_add_mods")).toEqual([{ paths: ["/tmp/a.jar", "/tmp/b.jar"], audience: "staff" }]);

    await user.click(screen.getByRole("button", { name: "Retirer tools" }));
    native.emit("drag-drop", { paths: ["/tmp/c.jar"] });
    release_removal(VIEW);
    await waitFor(() => expect(screen.getByRole("button", { name: "Retirer tools" })).toBeEnabled());
    expect(native.calls("admin_add_mods")).toHaveLength(1);
  });

  it("deletes a stored server on the second press only, and focus moving away disarms it", async () => {
    const { user } = show();
    await loaded();
    await user.click(screen.getByRole("button", { name: "Supprimer Survie" }));
    const confirm = screen.getByRole("button", { name: "Confirmer la suppression de Survie" });
    await fireEvent.blur(confirm);
    expect(screen.getByRole("button", { name: "Supprimer Survie" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Supprimer Survie" }));
    await user.click(screen.getByRole("button", { name: "Confirmer la suppression de Survie" }));
    await waitFor(() => expect(names()).toEqual(["Lobby", "Event"]));
    expect(native.calls("admin_update_servers").map((call) => call.servers.map((s) => s.name))).toEqual([["Lobby", "Event"]]);
  });

  it("turning on the play button of the third server moves it to the top and saves once", async () => {
    const { user } = show();
    await loaded();
    const play_switches = screen.getAllByRole("switch", { name: "Bouton Jouer" });
    expect(play_switches[0]).toBeDisabled();
    await user.click(play_switches[2]);
    await waitFor(() => expect(names()).toEqual(["Event", "Lobby", "Survie"]));
    expect(native.calls("admin_update_servers")).toHaveLength(1);
  });

  it("a new server is saved only once its address is filled", async () => {
    const { user } = show();
    await loaded();
    await user.click(screen.getByRole("button", { name: "Ajouter un serveur" }));
    const name = screen.getAllByRole("textbox", { name: "Nom du serveur" })[3];
    await user.type(name, " Créatif {Enter}");
    expect(screen.getByText("Renseignez le nom et l'adresse de chaque serveur pour enregistrer.")).toBeInTheDocument();
    expect(native.calls("admin_update_servers")).toEqual([]);
    await user.type(screen.getAllByRole("textbox", { name: "Adresse du serveur" })[3], "c:1{Enter}");
    await waitFor(() => expect(native.calls("admin_update_servers")).toHaveLength(1));
    expect(native.calls("admin_update_servers")[0].servers[3]).toEqual({
      name: "Créatif",
      address: "c:1",
      restricted: false,
      requiresLauncher: false,
    });
  });

  it("the pack form: back to automatic without saving changes nothing, an emptied address saves null", async () => {
    const { user } = show({ admin_update_resourcepack: ({ mode, url }) => ({ mode, url: url ?? null }) });
    await loaded();
    const pack_switch = screen.getByRole("switch", { name: "Adresse saisie manuellement" });
    const save = () => screen.getAllByRole("button", { name: "Enregistrer" })[0];
    await user.click(pack_switch);
    expect(save()).toBeEnabled();
    await user.click(pack_switch);
    expect(save()).toBeDisabled();
    await user.click(pack_switch);
    await user.type(screen.getByRole("textbox", { name: "Adresse du resource pack" }), "   ");
    await user.click(save());
    await screen.findByText("Enregistré.");
    expect(native.calls("admin_update_resourcepack")).toEqual([{ mode: "manual", url: null }]);
  });
});
