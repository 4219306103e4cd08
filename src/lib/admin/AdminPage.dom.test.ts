import { render, screen, waitFor, within } from "@testing-library/svelte";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, type CommandHandlers, type FakeNative } from "../testing/fake_native";
import { held } from "../testing/held_reply";
import { SERVERS } from "../testing/servers_fixture";
import { dismiss_toast, toasts } from "../toasts.svelte";
import type { LoginImage } from "../bridge/records/portal";
import AdminPage from "./AdminPage.svelte";
import type { DraftMod, ModpackView, ModUpdateReport, PublicationHistory } from "../bridge/records/admin";
import { shrink_picture } from "./picture_shrink";

// The canvas work needs a real web view (the end-to-end test covers it): here a picture "shrinks"
// to whatever the test says.
vi.mock("./picture_shrink", async (original) => ({
  ...(await original<typeof import("./picture_shrink")>()),
  shrink_picture: vi.fn(),
}));
const shrink = vi.mocked(shrink_picture);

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

afterEach(() => {
  shrink.mockReset();
  set_transport(null);
  for (const shown of [...toasts]) dismiss_toast(shown.id);
});

describe("the administration page", () => {
  it("a card that cannot read its data shows why in the page's alert, and the other cards show what they read", async () => {
    show({
      admin_get_resourcepack: () => {
        throw { kind: "network", message: "Problème de connexion réseau." };
      },
      admin_get_launcher_history: () => ({ entries: [{ version: "1.12.3", publishedAt: "2025-11-20", notes: "" }] }),
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("Problème de connexion réseau.");
    await loaded();
    expect(screen.getByText("Serveurs (3)")).toBeInTheDocument();
    expect(card("Launcher")).toHaveTextContent("Version 1.12.3");
    expect(screen.getByRole("alert")).toHaveTextContent("Problème de connexion réseau.");
  });

  it("without the draft, only the page's alert shows and no card reads its data", async () => {
    show({
      admin_get_modpack: () => {
        throw { kind: "network", message: "Problème de connexion réseau." };
      },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("Problème de connexion réseau.");
    expect(screen.queryByText("Chargement…")).toBeNull();
    expect(screen.queryByTestId("publication-card")).toBeNull();
    expect(native.calls("admin_get_servers")).toEqual([]);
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

  it("a refused publication shows why in the publication card, until the next action", async () => {
    const refusal =
      "Publication refusée : le launcher des joueurs refuserait ce modpack. Le mod « bêta-2.0.jar » a un nom de fichier refusé.";
    const { user, onPublished } = show({
      admin_publish: () => {
        throw { kind: "operation_failed", message: refusal };
      },
      admin_remove_mod: () => VIEW,
    });
    await loaded();
    await user.click(screen.getByRole("button", { name: "Publier" }));
    await user.click(screen.getByRole("button", { name: "Confirmer la publication" }));
    const card = screen.getByTestId("publication-card");
    expect(await within(card).findByRole("alert")).toHaveTextContent(refusal);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(within(card).getByRole("button", { name: "Confirmer la publication" })).toBeEnabled();
    expect(onPublished).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "Retirer sodium" }));
    await waitFor(() => expect(native.calls("admin_remove_mod")).toHaveLength(1));
    expect(screen.queryByRole("alert")).toBeNull();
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
});

const card = (title: string) => screen.getByRole("heading", { name: title }).closest(".card") as HTMLElement;
const pictures_in = (title: string) => [...card(title).querySelectorAll("img")].map((img) => img.getAttribute("src"));
const picture = (id: string): LoginImage => ({ id, url: `https://cdn.test/${id}.jpg`, bytes: 1000 });
const photo = () => new File([new Uint8Array([1, 2, 3])], "photo.png", { type: "image/png" });

describe("the login and welcome pictures", () => {
  it.each([
    [0, true, "Aucune image : la photo intégrée (le hall) est utilisée."],
    [4, true, null],
    [5, false, null],
  ])("with %i login pictures, adding one is allowed: %s", async (count, can_add, empty_text) => {
    const stored = Array.from({ length: count }, (_, index) => picture(`p${index}`));
    show({ get_login_images: () => stored });
    await loaded();
    expect(card("Images de connexion")).toHaveTextContent(
      `Affichées au hasard sur l'écran de connexion (${count} sur 5). Réduites à 1600 px avant l'envoi.`,
    );
    expect(pictures_in("Images de connexion")).toHaveLength(count);
    if (empty_text) expect(card("Images de connexion")).toHaveTextContent(empty_text);
    const add = within(card("Images de connexion")).getByRole("button", { name: "Ajouter une image" });
    if (can_add) expect(add).toBeEnabled();
    else expect(add).toBeDisabled();
  });

  it("a picked login picture is shrunk, sent and the list read again, and the chooser is reset", async () => {
    let stored = [picture("a")];
    shrink.mockResolvedValue([9, 8, 7]);
    const { user } = show({
      get_login_images: () => stored,
      admin_upload_login_image: () => void (stored = [...stored, picture("b")]),
    });
    await loaded();
    const input = screen.getByTestId<HTMLInputElement>("login-picture-input");
    const open_chooser = vi.spyOn(input, "click");
    await user.click(screen.getByRole("button", { name: "Ajouter une image" }));
    expect(open_chooser).toHaveBeenCalledTimes(1);

    const file = photo();
    await user.upload(input, file);
    await waitFor(() => expect(pictures_in("Images de connexion")).toEqual([picture("a").url, picture("b").url]));
    expect(shrink.mock.calls).toEqual([[file]]);
    expect(native.calls("admin_upload_login_image")).toEqual([{ bytes: [9, 8, 7] }]);
    expect(input.value).toBe("");
  });

  it.each([
    ["Images de connexion", "login-picture-input", "admin_upload_login_image"],
    ["Image d'accueil", "welcome-picture-input", "admin_upload_welcome_image"],
  ] as const)("%s: a picture too heavy even shrunk shows why and sends nothing", async (title, input, command) => {
    const heavy = "Image trop lourde même réduite : choisissez-en une plus simple.";
    shrink.mockRejectedValue(new Error(heavy));
    const { user } = show({ get_login_images: () => [picture("a")], get_welcome_image: () => picture("w") });
    await loaded();
    await user.upload(screen.getByTestId(input), photo());
    expect(await screen.findByRole("alert")).toHaveTextContent(heavy);
    expect(native.calls(command)).toEqual([]);
    expect(pictures_in(title)).toHaveLength(1);
  });

  it.each([
    ["Images de connexion", "admin_delete_login_image", [{ id: "b" }], "get_login_images"],
    ["Image d'accueil", "admin_delete_welcome_image", [{}], "get_welcome_image"],
  ] as const)("%s: Retirer removes the picture and reads the card again", async (title, command, args, read) => {
    let logins = [picture("a"), picture("b")];
    let welcome: LoginImage | null = picture("w");
    const { user } = show({
      get_login_images: () => logins,
      get_welcome_image: () => welcome,
      admin_delete_login_image: ({ id }) => void (logins = logins.filter((shown) => shown.id !== id)),
      admin_delete_welcome_image: () => void (welcome = null),
    });
    await loaded();
    const removers = within(card(title)).getAllByRole("button", { name: "Retirer" });
    await user.click(removers[removers.length - 1]);
    await waitFor(() => expect(native.calls(read)).toHaveLength(2));
    expect(native.calls(command)).toEqual(args);
    await waitFor(() => expect(pictures_in(title)).toHaveLength(title === "Image d'accueil" ? 0 : 1));
  });

  it("the welcome picture: chosen when there is none, then replaced, then removed", async () => {
    let welcome: LoginImage | null = null;
    let uploads = 0;
    shrink.mockResolvedValue([5]);
    const { user } = show({
      get_welcome_image: () => welcome,
      admin_upload_welcome_image: () => void (welcome = picture(`w${++uploads}`)),
      admin_delete_welcome_image: () => void (welcome = null),
    });
    await loaded();
    const welcome_card = card("Image d'accueil");
    expect(welcome_card).toHaveTextContent("Photo du premier lancement. Réduite à 1600 px avant l'envoi.");
    expect(welcome_card).toHaveTextContent("Aucune image : la photo intégrée (la cour) est utilisée.");
    expect(within(welcome_card).queryByRole("button", { name: "Retirer" })).toBeNull();
    const input = screen.getByTestId<HTMLInputElement>("welcome-picture-input");
    const open_chooser = vi.spyOn(input, "click");
    await user.click(within(welcome_card).getByRole("button", { name: "Choisir une image" }));
    expect(open_chooser).toHaveBeenCalledTimes(1);

    await user.upload(input, photo());
    await waitFor(() => expect(pictures_in("Image d'accueil")).toEqual([picture("w1").url]));
    expect(within(welcome_card).getByRole("button", { name: "Remplacer l'image" })).toBeEnabled();
    expect(welcome_card).not.toHaveTextContent("Aucune image");

    await user.upload(input, photo());
    await waitFor(() => expect(pictures_in("Image d'accueil")).toEqual([picture("w2").url]));
    expect(native.calls("admin_upload_welcome_image")).toEqual([{ bytes: [5] }, { bytes: [5] }]);
  });
});

describe("the mods' update check", () => {
  const named = (id: string, name: string, over: Partial<DraftMod> = {}): DraftMod => ({ ...mod(id), name, ...over });
  const MODS_VIEW: ModpackView = {
    ...VIEW,
    draft: {
      minecraftVersion: "1.21.4",
      mods: [
        named("sodium", "Sodium"),
        named("lithium", "Lithium"),
        named("iris", "Iris"),
        named("homemade", "Maison"),
        named("zoom", "Zoomify"),
        named("map", "Xaero Map", { updateChannel: "release" }),
      ],
    },
  };
  const REPORT: ModUpdateReport = {
    fabric: { minecraftVersion: "1.21.4", latest: "0.16.10", published: "0.16.9" },
    mods: [
      { id: "sodium", status: "not-yet", latest: { version: "0.7.0", type: "release", minecraft: ["1.21.5", "1.21.6"] } },
      { id: "lithium", status: "none" },
      { id: "iris", status: "up-to-date" },
      { id: "homemade", status: "unknown" },
      { id: "zoom", status: "update", latest: { version: "3.1", type: "beta", minecraft: ["1.21.4"] } },
      { id: "map", status: "update", latest: { version: "2.0", type: "release", minecraft: ["1.21.3", "1.21.4"] } },
    ],
  };
  const row = (name: string) =>
    screen.getAllByTestId("mod-row").find((item) => item.querySelector("strong")?.textContent === name) as HTMLElement;
  const shown_toasts = () => toasts.map(({ message, tone, duration }) => ({ message, tone, duration }));

  async function checked(report: ModUpdateReport = REPORT, handlers: CommandHandlers = {}) {
    const page = show({ admin_get_modpack: () => MODS_VIEW, admin_check_updates: () => report, ...handlers });
    await loaded();
    await page.user.click(screen.getByRole("button", { name: "Vérifier les mises à jour" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Recherche…" })).toBeNull());
    return page;
  }

  it("shows each mod's status as a badge, with its tooltip", async () => {
    await checked();
    expect(shown_toasts()).toEqual([{ message: "2 mises à jour disponibles.", tone: "success", duration: 5000 }]);
    const badges: [string, string, string | null][] = [
      ["Sodium", "Mise à jour pas encore pour 1.21.4", "Version 0.7.0 : Minecraft 1.21.5, 1.21.6."],
      ["Lithium", "Rien sur Modrinth pour 1.21.4", null],
      ["Iris", "À jour", null],
      ["Maison", "Hors Modrinth", "Ce jar n'est pas sur Modrinth : impossible de vérifier."],
    ];
    for (const [name, text, tooltip] of badges) {
      const badge = within(row(name)).getByText(text);
      expect(badge.getAttribute("title")).toBe(tooltip);
    }
    for (const name of ["Zoomify", "Xaero Map"]) {
      for (const text of ["Mise à jour pas encore", "Rien sur Modrinth", "À jour", "Hors Modrinth"]) {
        expect(row(name)).not.toHaveTextContent(text);
      }
    }
    expect(within(row("Xaero Map")).getByText("Releases seulement")).toHaveAttribute(
      "title",
      "Les mises à jour de ce mod ignorent les bêtas et les alphas : seule une nouvelle release sera proposée.",
    );
    expect(row("Sodium")).not.toHaveTextContent("Releases seulement");
    expect(within(row("Zoomify")).getByRole("button", { name: "Mettre à jour 3.1 (beta)" })).toHaveAttribute(
      "title",
      "Installe cette version (Minecraft 1.21.4).",
    );
    expect(within(row("Xaero Map")).getByRole("button", { name: "Mettre à jour 2.0" })).toHaveAttribute(
      "title",
      "Installe cette version (Minecraft 1.21.3, 1.21.4).",
    );
    expect(within(row("Sodium")).queryByRole("button", { name: /Mettre à jour/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Tout mettre à jour (2)" })).toBeEnabled();
  });

  it.each([
    ["0.16.10", "0.16.9", "Fabric Loader pour Minecraft 1.21.4 : 0.16.10 (publié : 0.16.9, la prochaine publication prendra la nouvelle)"],
    ["0.16.10", "0.16.10", "Fabric Loader pour Minecraft 1.21.4 : 0.16.10 — à jour"],
    ["0.16.10", null, "Fabric Loader pour Minecraft 1.21.4 : 0.16.10"],
    [null, "0.16.9", "Fabric Loader pour Minecraft 1.21.4 : aucun loader stable pour le moment."],
  ])("the loader line for latest %s, published %s", async (latest, published, line) => {
    await checked({ mods: [], fabric: { minecraftVersion: "1.21.4", latest, published } });
    const shown = screen.getByText(/^Fabric Loader pour Minecraft/);
    expect(shown.textContent?.replace(/\s+/g, " ").trim()).toBe(line);
    expect(shown_toasts().map((shown) => shown.message)).toEqual(["Tous les mods sont à jour."]);
  });

  it("one mod's update applies it alone, reports the results and checks again without a toast", async () => {
    let checks = 0;
    const { user } = await checked(REPORT, {
      admin_check_updates: () => (++checks === 1 ? REPORT : { ...REPORT, mods: REPORT.mods.filter((item) => item.id !== "zoom") }),
      admin_apply_updates: () => ({ view: MODS_VIEW, updated: ["Zoomify 3.1"], errors: ["map.jar : refusé", "x.jar : illisible"] }),
    });
    await user.click(screen.getByRole("button", { name: "Mettre à jour 3.1 (beta)" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Tout mettre à jour (1)" })).toBeEnabled());
    expect(native.calls("admin_apply_updates")).toEqual([{ ids: ["zoom"] }]);
    expect(native.calls("admin_check_updates")).toHaveLength(2);
    expect(shown_toasts()).toEqual([
      { message: "2 mises à jour disponibles.", tone: "success", duration: 5000 },
      { message: "1 mod mis à jour : Zoomify 3.1.", tone: "success", duration: 8000 },
      { message: "2 échecs : map.jar : refusé · x.jar : illisible", tone: "danger", duration: 8000 },
    ]);
    expect(screen.getByText("map.jar : refusé")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Tout mettre à jour (1)" }));
    await waitFor(() => expect(native.calls("admin_check_updates")).toHaveLength(3));
    expect(native.calls("admin_apply_updates")[1]).toEqual({});
  });

  it("a failed check shows its text under the tabs, not in the page's alert", async () => {
    await checked(REPORT, {
      admin_check_updates: () => {
        throw { kind: "network", message: "Modrinth ne répond pas." };
      },
    });
    expect(screen.getByText("Modrinth ne répond pas.")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(toasts).toEqual([]);
  });
});

describe("the Minecraft version", () => {
  const select = () => screen.getByRole("button", { name: "Version de Minecraft" });
  const offered = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.click(select());
    const labels = screen.getAllByRole("option").map((option) => option.textContent?.trim());
    await user.keyboard("{Escape}");
    return labels;
  };

  it("offers the listed versions, the draft's unlisted one first as a snapshot, and sets the chosen one", async () => {
    const setting = held<ModpackView>();
    const { user } = show({
      admin_get_modpack: () => ({ ...VIEW, draft: { ...VIEW.draft, minecraftVersion: "25w14a" } }),
      admin_get_minecraft_versions: ({ snapshots }) => ({
        versions: snapshots
          ? [
              { id: "25w15a", type: "snapshot" },
              { id: "1.21.5", type: "release" },
            ]
          : [
              { id: "1.21.5", type: "release" },
              { id: "1.21.4", type: "release" },
            ],
      }),
      admin_update_settings: () => setting.reply,
    });
    await loaded();
    expect(select()).toHaveTextContent("25w14a (snapshot)");
    expect(await offered(user)).toEqual(["Choisir une version…", "25w14a (snapshot)", "1.21.5", "1.21.4"]);

    await user.click(select());
    await user.click(screen.getByRole("option", { name: "Choisir une version…" }));
    expect(native.calls("admin_update_settings")).toEqual([]);

    await user.click(select());
    await user.click(screen.getByRole("option", { name: "1.21.5" }));
    expect(native.calls("admin_update_settings")).toEqual([{ minecraftVersion: "1.21.5" }]);
    expect(select()).toBeDisabled();
    setting.release({ ...VIEW, draft: { ...VIEW.draft, minecraftVersion: "1.21.5" } });
    await waitFor(() => expect(select()).toBeEnabled());
    expect(select()).toHaveTextContent("1.21.5");

    await user.click(screen.getByRole("checkbox", { name: "Inclure les snapshots" }));
    await waitFor(() => expect(native.calls("admin_get_minecraft_versions")).toEqual([{ snapshots: false }, { snapshots: true }]));
    await waitFor(async () => expect(await offered(user)).toEqual(["Choisir une version…", "25w15a (snapshot)", "1.21.5"]));
  });

  it("without a version, only the blocking message shows and the update check is disabled", async () => {
    show({ admin_get_modpack: () => ({ ...VIEW, draft: { ...VIEW.draft, minecraftVersion: null } }) });
    await loaded();
    expect(screen.getByTestId("publication-blocked")).toHaveTextContent("Choisissez une version de Minecraft.");
    expect(screen.queryByRole("button", { name: "Publier" })).toBeNull();
    expect(screen.getByRole("button", { name: "Vérifier les mises à jour" })).toBeDisabled();
    expect(select()).toHaveTextContent("Choisir une version…");
  });
});

describe("the histories", () => {
  const ENTRIES: PublicationHistory["entries"] = [
    {
      version: "6.3.0-beta.1",
      channel: "beta",
      minecraftVersion: "1.21.5",
      fabricLoaderVersion: "0.16.10",
      modCount: 1,
      publishedAt: "2026-03-05",
    },
    {
      version: "6.2.1",
      channel: "release",
      minecraftVersion: "1.21.4",
      fabricLoaderVersion: "0.16.9",
      modCount: 3,
      publishedAt: "2025-11-20",
    },
  ];
  const lines = (title: string) => [...card(title).querySelectorAll("li")].map((item) => item.textContent?.replace(/\s+/g, " ").trim());

  it("the version history loads each time it is opened", async () => {
    const first = held<PublicationHistory>();
    const replies = [first.reply, { entries: [] }];
    const { user } = show({ admin_get_history: () => replies.shift() });
    await loaded();
    const toggle = screen.getByRole("button", { name: "Historique des versions" });
    expect(screen.queryByRole("heading", { name: "Historique des versions" })).toBeNull();

    await user.click(toggle);
    expect(card("Historique des versions")).toHaveTextContent("Chargement…");
    first.release({ entries: ENTRIES });
    await waitFor(() =>
      expect(lines("Historique des versions")).toEqual([
        "6.3.0-beta.1 beta Minecraft 1.21.5 · Fabric 0.16.10 · 1 mod 5 mars 2026",
        "6.2.1 release Minecraft 1.21.4 · Fabric 0.16.9 · 3 mods 20 novembre 2025",
      ]),
    );
    expect(card("Historique des versions")).toHaveTextContent("Le journal commence à la première publication.");

    await user.click(toggle);
    expect(screen.queryByRole("heading", { name: "Historique des versions" })).toBeNull();
    await user.click(toggle);
    await waitFor(() => expect(card("Historique des versions")).toHaveTextContent("Aucune publication pour l'instant."));
    expect(card("Historique des versions")).not.toHaveTextContent("Le journal commence");
    expect(native.calls("admin_get_history")).toHaveLength(2);
  });
});

describe("the page's texts", () => {
  const body = () => document.body.textContent?.replace(/\s+/g, " ") ?? "";
  const FULL: ModpackView = {
    ...VIEW,
    draft: {
      minecraftVersion: "1.21.4",
      mods: [
        { ...mod("sodium"), name: "Sodium" },
        { ...mod("old"), name: "Old Mod", compatible: false, minecraft: ">=1.21.5", size: 3_250_000 },
        { ...mod("odd"), name: "Odd", compatible: null },
      ],
    },
    dependencyIssues: [
      { mod: "Tools", dependency: "cloth-config", range: ">=15", kind: "missing" },
      { mod: "Tools", dependency: "sodium", kind: "audience" },
      { mod: "Map", dependency: "fabric-api", range: ">=0.100", kind: "version", found: "0.90" },
    ],
    release: { version: "6.2.1", minecraftVersion: "1.21.3", fabricLoaderVersion: "0.16.9" },
  };
  const EMPTY: ModpackView = { ...VIEW, draft: { minecraftVersion: "1.21.4", mods: [] } };

  it.each([
    [
      "a full draft",
      FULL,
      {
        admin_signing_status: () => ({ publicKey: "c2lnbmluZw==" }),
        admin_get_resourcepack: () => ({ mode: "auto", url: "http://jeu.test:8080/pack.zip" }),
      },
      [
        "Version de Minecraft et mods du serveur. Rien n'atteint les joueurs avant la publication.",
        "Release 6.2.1",
        "Aucune bêta",
        "Minecraft 1.21.3",
        "Fabric 0.16.9",
        "Incompatible avec Minecraft 1.21.4 : Old Mod.",
        "Fabric : la dernière version stable est choisie à la publication. Fabric API se gère comme un mod.",
        "Mods (3)",
        "Installés chez tous les joueurs.",
        "Tools a besoin de cloth-config (version >=15) — ce mod est absent.",
        "Tools a besoin de sodium — ce mod est dans un onglet plus restreint : déplacez-le vers un onglet que reçoivent aussi ceux qui ont Tools.",
        "Map a besoin de fabric-api (version >=0.100) — version présente : 0.90.",
        "sodium.jar · 2 Ko",
        "old.jar · 3,1 Mo",
        "Serveurs (3)",
        "Appliqué tout de suite, sans publication. « Exige le launcher » est vérifié par le plugin du serveur.",
        "Installé chez les joueurs depuis le serveur HTTP interne du plugin (ResourcePackManager).",
        "Adresse automatique",
        "Le plugin déclare lui-même son adresse au démarrage. Adresse actuelle : http://jeu.test:8080/pack.zip",
        "Chaque publication est signée ici, avec une clé gardée dans le trousseau de votre ordinateur : les launchers refusent tout mod non signé.",
        "Clé de signature présente.",
        "Clé publique, à mettre dans MANIFEST_PUBLIC_KEY (API) et QUORVEL_MANIFEST_PUBLIC_KEY (compilation du launcher) :",
        'Clé publique de l\'API qui signe les certificats de connexion. À coller dans la config du plugin (auth.launcher-public-key, avec auth.environment: "production").',
        "Non configurée : renseignez DEVICE_CERT_PRIVATE_KEY sur l'API.",
      ],
    ],
    [
      "an empty draft",
      EMPTY,
      { admin_get_servers: () => ({ servers: [] }), admin_devices_signing_key: () => ({ publicKey: "ZGV2aWNl" }) },
      [
        "Aucune release",
        "Mods (0)",
        "Aucun mod. Ajoutez au minimum Fabric API et le mod Quorvel.",
        "Serveurs (0)",
        "Aucun serveur : les joueurs ne peuvent pas se connecter.",
        "Le plugin déclare lui-même son adresse au démarrage. Aucune adresse déclarée pour l'instant : aucun pack n'est distribué.",
        "Aucune clé de signature sur cet ordinateur.",
        "À faire une fois. Clé perdue : il faut recompiler les launchers.",
        "Aucune version du launcher publiée.",
      ],
    ],
  ] as const)("%s", async (_, view, handlers, texts) => {
    show({ admin_get_modpack: () => view, ...(handlers as CommandHandlers) });
    await loaded();
    for (const text of texts) expect(body()).toContain(text);
  });

  it("the compatibility badges and their tooltips", async () => {
    show({ admin_get_modpack: () => FULL });
    await loaded();
    const badges: [string, string | null][] = [
      ["Compatible", null],
      ["Incompatible avec 1.21.4", "Ce mod exige Minecraft >=1.21.5."],
      [
        "Non vérifié",
        "Ce mod ne déclare pas avec quelle version de Minecraft il fonctionne (ou la déclare d'une façon que le launcher ne sait pas lire) : impossible de dire s'il convient à 1.21.4. À tester en jeu.",
      ],
    ];
    for (const [text, title] of badges) expect(screen.getByText(text).getAttribute("title")).toBe(title);
  });
});

describe("a failed action shows its message where the host acted", () => {
  const failing = (message: string) => () => {
    throw { kind: "operation_failed", message };
  };
  const revealed: Element[] = [];
  beforeEach(() => {
    revealed.length = 0;
    Element.prototype.scrollIntoView = function scrollIntoView(this: Element) {
      revealed.push(this);
    };
  });
  afterEach(() => {
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  type User = ReturnType<typeof userEvent.setup>;
  const mod_row = (name: string) => screen.getByRole("button", { name: `Retirer ${name}` }).closest("li") as HTMLElement;
  it.each<[string, CommandHandlers, (user: User) => Promise<unknown>, () => HTMLElement]>([
    [
      "the signing key",
      { admin_signing_generate: failing("Trousseau du système inaccessible.") },
      (user) => user.click(screen.getByRole("button", { name: "Créer ma clé de signature" })),
      () => card("Signature du modpack"),
    ],
    [
      "the resource pack",
      { admin_update_resourcepack: failing("Adresse refusée.") },
      async (user) => {
        await user.click(screen.getByRole("switch", { name: "Adresse saisie manuellement" }));
        await user.type(screen.getByRole("textbox", { name: "Adresse du resource pack" }), "http://jeu:8080/pack.zip");
        await user.click(within(card("Resource pack")).getByRole("button", { name: "Enregistrer" }));
      },
      () => card("Resource pack"),
    ],
    [
      "the login pictures",
      { get_login_images: () => [picture("a")], admin_delete_login_image: failing("Image introuvable.") },
      (user) => user.click(within(card("Images de connexion")).getByRole("button", { name: "Retirer" })),
      () => card("Images de connexion"),
    ],
    [
      "the welcome picture",
      { get_welcome_image: () => picture("w"), admin_delete_welcome_image: failing("Image introuvable.") },
      (user) => user.click(within(card("Image d'accueil")).getByRole("button", { name: "Retirer" })),
      () => card("Image d'accueil"),
    ],
    [
      "the servers",
      { admin_update_servers: failing("Liste des serveurs refusée.") },
      (user) => user.click(screen.getByRole("button", { name: "Descendre Lobby" })),
      () => card("Serveurs (3)"),
    ],
    [
      "the Minecraft version",
      {
        admin_get_minecraft_versions: ({ snapshots }) => {
          if (snapshots) throw { kind: "network", message: "Problème de connexion réseau." };
          return { versions: [{ id: "1.21.4", type: "release" }] };
        },
      },
      (user) => user.click(screen.getByRole("checkbox", { name: "Inclure les snapshots" })),
      () => card("Minecraft et Fabric"),
    ],
    [
      "the mods card's upload",
      { admin_pick_mods: failing("Fenêtre de choix indisponible.") },
      (user) => user.click(screen.getByRole("button", { name: "Ajouter des mods" })),
      () => card("Mods (2)"),
    ],
    [
      "a mod's removal, in its row",
      { admin_remove_mod: failing("Mod introuvable.") },
      (user) => user.click(screen.getByRole("button", { name: "Retirer sodium" })),
      () => mod_row("sodium"),
    ],
    [
      "a mod's settings, in their dialog",
      { admin_set_mod_audience: failing("Destinataires refusés.") },
      async (user) => {
        await user.click(within(mod_row("sodium")).getByRole("button", { name: "Réglages" }));
        await user.click(screen.getByRole("button", { name: "Destinataires de sodium" }));
        await user.click(screen.getByRole("option", { name: "Staff" }));
      },
      () => screen.getByRole("dialog"),
    ],
    [
      "the version history",
      { admin_get_history: failing("Historique indisponible.") },
      (user) => user.click(screen.getByRole("button", { name: "Historique des versions" })),
      () => card("Historique des versions"),
    ],
  ])("%s", async (_, handlers, act, holder) => {
    const { user } = show(handlers);
    await loaded();
    await act(user);
    const alert = await within(holder()).findByRole("alert");
    expect(screen.getAllByRole("alert")).toEqual([alert]);
    expect(revealed).toContain(alert);
  });
});
