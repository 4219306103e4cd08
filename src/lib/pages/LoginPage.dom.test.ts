import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { LOGIN_IMAGES_KEY } from "../auth/login_view";
import type { AuthState } from "../stores/session_store.svelte";
import { fake_native, type CommandHandler } from "../testing/fake_native";
import LoginPage from "./LoginPage.svelte";

const IMAGES = [
  { id: "a.png", url: "https://api.test/images/a.png", bytes: 10 },
  { id: "b.png", url: "https://api.test/images/b.png", bytes: 20 },
];

function show(auth: AuthState, progress: { completed: number; total: number; label: string } | null = null) {
  const callbacks = { onLogin: vi.fn(), onRetry: vi.fn(), onCancel: vi.fn() };
  const view = render(LoginPage, { auth, progress, ...callbacks });
  return { ...callbacks, ...view };
}

const picture = () => document.querySelector<HTMLImageElement>('section[aria-label="La maison de Quorvel"] img')!;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function native(get_login_images: CommandHandler = () => IMAGES) {
  return fake_native({ get_login_images });
}

beforeEach(() => localStorage.clear());
afterEach(() => set_transport(null));

describe("the sign-in panel", () => {
  it.each([
    [{ status: "checking" }, "Un instant", true, []],
    [{ status: "authenticating" }, "Un instant", true, ["Annuler"]],
    [{ status: "logged_out" }, "Connexion", false, ["Se connecter avec Microsoft"]],
    [
      { status: "error", error: { kind: "network", message: "Problème de connexion réseau. Vérifiez votre connexion." } },
      "Connexion impossible",
      false,
      ["Réessayer"],
    ],
  ] as [AuthState, string, boolean, string[]][])("%o", (auth, title, waiting, buttons) => {
    native();
    show(auth);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(title);
    expect(screen.queryByRole("progressbar", { name: "Connexion" }) !== null).toBe(waiting);
    expect(screen.queryByText(/Une fenêtre s’est ouverte dans votre navigateur/) !== null).toBe(waiting);
    expect(screen.queryAllByRole("button").map((button) => button.textContent?.trim())).toEqual(buttons);
  });

  it.each([
    [{ status: "authenticating" }, "Annuler", "onCancel"],
    [{ status: "logged_out" }, "Se connecter avec Microsoft", "onLogin"],
    [{ status: "error", error: { kind: "network", message: "Échec." } }, "Réessayer", "onRetry"],
  ] as const)("in %o, %s calls %s", async (auth, label, callback) => {
    native();
    const view = show(auth);
    await fireEvent.click(screen.getByRole("button", { name: label }));
    expect(view[callback]).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, "4", "Chargement…"],
    [{ completed: 0, total: 5, label: "Restauration de la session" }, "4", "Restauration de la session"],
    [{ completed: 3, total: 5, label: "Connexion à Minecraft" }, "60", "Connexion à Minecraft"],
  ])("shows the progress %o at %s %", (progress, percent, label) => {
    native();
    show({ status: "authenticating" }, progress);
    const bar = screen.getByRole("progressbar", { name: "Connexion" });
    expect(bar).toHaveAttribute("aria-valuenow", percent);
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(`${percent}%`);
    expect(screen.getByText(label)).toBeInTheDocument();
  });

  it.each([
    [
      "La connexion avec votre compte Microsoft a échoué. Réessayez.",
      "La connexion avec votre compte Microsoft a échoué.",
      "La connexion avec votre compte Microsoft a échoué. Réessayez.",
    ],
    ["Une erreur inattendue est survenue.", "Une erreur inattendue est survenue.", "Une erreur inattendue est survenue."],
  ])("puts the first sentence of %s in bold", (message, lead, whole) => {
    native();
    show({ status: "error", error: { kind: "microsoft_auth_failed", message } });
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent(whole, { normalizeWhitespace: false });
    expect(alert.querySelector("span.font-semibold")).toHaveTextContent(lead, { normalizeWhitespace: false });
  });

  it("shows the application's version in its footer once known", async () => {
    native();
    show({ status: "logged_out" });
    expect(await screen.findByText("Quorvel Launcher · 1.12.3")).toBeInTheDocument();
  });
});

describe("the picture panel", () => {
  it("shows the packaged picture at first start and keeps the community's pictures for next time", async () => {
    native();
    const first = show({ status: "checking" });
    expect(picture().src).toMatch(/hall/);
    // The smaller rendering serves the default window; the large one, larger windows.
    expect(picture().srcset).toMatch(/hall-1300\.webp 1300w, .*hall\.webp 2000w/);
    expect(within(first.container).getByAltText("Quorvel")).toBeInTheDocument();
    await settle();
    expect(JSON.parse(localStorage.getItem(LOGIN_IMAGES_KEY)!)).toEqual(IMAGES.map((image) => image.url));
    expect(picture().src).toMatch(/hall/);
    first.unmount();

    native(() => []);
    const second = show({ status: "logged_out" });
    expect(IMAGES.map((image) => image.url)).toContain(picture().src);
    expect(picture().hasAttribute("srcset")).toBe(false);
    await settle();
    expect(localStorage.getItem(LOGIN_IMAGES_KEY)).toBe("[]");
    second.unmount();

    show({ status: "logged_out" });
    expect(picture().src).toMatch(/hall/);
  });

  it("leaves the stored list as it was when the pictures cannot be asked for", async () => {
    localStorage.setItem(LOGIN_IMAGES_KEY, JSON.stringify([IMAGES[0].url]));
    native(() => {
      throw { kind: "network", message: "Hors ligne." };
    });
    show({ status: "logged_out" });
    expect(picture().src).toBe(IMAGES[0].url);
    await settle();
    expect(localStorage.getItem(LOGIN_IMAGES_KEY)).toBe(JSON.stringify([IMAGES[0].url]));
  });

  it("keeps a picture invisible until it has loaded, and when it fails", async () => {
    native();
    show({ status: "logged_out" });
    expect(picture()).toHaveClass("opacity-0");
    await fireEvent.error(picture());
    expect(picture()).toHaveClass("opacity-0");
    await fireEvent.load(picture());
    expect(picture()).toHaveClass("opacity-100");
  });
});
