import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import App from "./App.svelte";
import { set_transport } from "./lib/bridge/transport";
import { fake_native, type CommandHandler } from "./lib/testing/fake_native";
import { quorvel_profile } from "./lib/testing/profile_fixture";
import { forget_resize_observers, stub_resize_observer } from "./lib/testing/resize_observer";

const ALEX = { uuid: "uuid-alex", username: "Alex" };
const CANCELLED = { kind: "cancelled", message: "Connexion annulée." };

function start(overrides: Record<string, CommandHandler> = {}) {
  const fake = fake_native({
    restore_session: () => null,
    login: () => ALEX,
    logout: () => null,
    list_accounts: () => [ALEX],
    get_quorvel_profile: ({ uuid }) => quorvel_profile(uuid),
    import_prompt_needed: () => false,
    get_login_images: () => [],
    ...overrides,
  });
  render(App);
  return fake;
}

beforeEach(stub_resize_observer);
afterEach(() => {
  set_transport(null);
  forget_resize_observers();
});

describe("App", () => {
  it("shows the login page when no account is remembered, and the signed-in layout after a sign-in", async () => {
    const fake = start();
    expect(await screen.findByRole("heading", { name: "Connexion" })).toBeInTheDocument();
    expect(screen.queryByRole("navigation")).toBeNull();
    await fireEvent.click(screen.getByRole("button", { name: "Se connecter avec Microsoft" }));
    const navigation = await screen.findByRole("navigation");
    expect(within(navigation).getByRole("button", { name: "Accueil" })).toHaveAttribute("aria-current", "page");
    // The stand-in has no feed to give: the home page says so.
    const home_line = await screen.findByText("Impossible de charger les actualités. Vérifiez que l'API est démarrée.");
    expect(document.getElementById("accueil")).toContainElement(home_line);
    expect(fake.calls("get_quorvel_profile")).toEqual([{ uuid: ALEX.uuid }]);
  });

  it("comes back to the sign-in button after a cancelled sign-in, without an error", async () => {
    start({ login: () => Promise.reject(CANCELLED) });
    await fireEvent.click(await screen.findByRole("button", { name: "Se connecter avec Microsoft" }));
    expect(await screen.findByRole("heading", { name: "Connexion" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the page of each route in the main area, scrolled to its top, and signs out", async () => {
    let remembered: typeof ALEX | null = ALEX;
    start({ restore_session: () => remembered, logout: () => (remembered = null) });
    const navigation = await screen.findByRole("navigation");
    const main = document.getElementById("accueil")!;
    main.scrollTop = 400;
    // Each of these pages is fetched the first time it is opened, which takes seconds on a busy
    // machine.
    const LAZY = { timeout: 15_000 };
    await fireEvent.click(within(navigation).getByRole("button", { name: "Mon parcours" }));
    expect(await screen.findByRole("heading", { name: "Mon parcours" }, LAZY)).toBeInTheDocument();
    expect(main.scrollTop).toBe(0);
    // The new page has the focus, named by its title.
    expect(screen.getByRole("main", { name: "Mon parcours" })).toHaveFocus();
    await fireEvent.click(screen.getByRole("button", { name: "Paramètres" }));
    expect(await screen.findByRole("heading", { name: "Paramètres" }, LAZY)).toBeInTheDocument();
    await fireEvent.click(screen.getByRole("button", { name: "Se déconnecter" }));
    expect(await screen.findByRole("heading", { name: "Connexion" })).toBeInTheDocument();
  });

  it("leaves the focus in a dialog when the page behind it changes", async () => {
    start({ restore_session: () => ALEX, import_prompt_needed: () => true });
    const dialog = await screen.findByRole("dialog", { name: "Bienvenue sur le launcher officiel !" });
    const navigation = screen.getByRole("navigation", { hidden: true });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    await fireEvent.click(within(navigation).getByRole("button", { name: "Actualités", hidden: true }));
    expect(within(navigation).getByRole("button", { name: "Actualités", hidden: true })).toHaveAttribute("aria-current", "page");
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
  });

  it("welcomes a first-time player once, and remembers that the offer was made", async () => {
    const fake = start({ restore_session: () => ALEX, import_prompt_needed: () => true, mark_import_offered: () => null });
    const dialog = await screen.findByRole("dialog", { name: "Bienvenue sur le launcher officiel !" });
    await fireEvent.click(within(dialog).getByRole("button", { name: "C'est parti !" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.calls("mark_import_offered")).toHaveLength(1);
  });
});
