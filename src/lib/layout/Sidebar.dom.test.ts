import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native } from "../testing/fake_native";
import { quorvel_profile } from "../testing/profile_fixture";
import { forget_resize_observers, resize, set_measures, stub_resize_observer } from "../testing/resize_observer";
import { ContentStore } from "../stores/content_store.svelte";
import { portal_stores_context } from "../stores/context";
import { Router, type Route } from "../stores/router.svelte";
import { SessionStore } from "../stores/session_store.svelte";
import Sidebar from "./Sidebar.svelte";

type RouteName = Route["name"];

function route(name: RouteName): Route {
  return name === "article" ? { name, slug: "saison-3", from: "home" } : name === "editor" ? { name, slug: null, from: "home" } : { name };
}

function show(props: { current?: RouteName; isHost?: boolean; panelAccess?: boolean } = {}) {
  const native = fake_native({ list_accounts: () => [], open_external: () => null });
  const session = new SessionStore({ onSignedIn: () => {}, onSignedOut: () => {} });
  const router = new Router({ onArticleList: () => {} });
  const content = new ContentStore();
  router.route = route(props.current ?? "home");
  content.isHost = props.isHost ?? false;
  content.stats = quorvel_profile("uuid-alex", { panelAccess: props.panelAccess ?? false });
  render(Sidebar, {
    props: { profile: { uuid: "uuid-alex", username: "Alex" } },
    context: portal_stores_context({ session, router, content }),
  });
  return { native, router };
}

const navigation = () => within(screen.getByRole("navigation"));
const entries = () =>
  navigation()
    .getAllByRole("button")
    .map((button) => button.textContent?.replace(/\s+/g, " ").trim());

beforeEach(stub_resize_observer);
afterEach(() => {
  set_transport(null);
  forget_resize_observers();
});

describe("Sidebar", () => {
  it.each([
    [false, false, ["Accueil", "Actualités", "Saisons", "Mon parcours", "Logs"]],
    [true, false, ["Accueil", "Actualités", "Saisons", "Mon parcours", "Logs", "Administration"]],
    [true, true, ["Accueil", "Actualités", "Saisons", "Mon parcours", "Logs", "Administration", "Panel (s'ouvre dans le navigateur)"]],
  ])("host %s and panel access %s show %o", (isHost, panelAccess, labels) => {
    show({ isHost, panelAccess });
    expect(entries()).toEqual(labels);
  });

  it.each([
    ["home", "Accueil"],
    ["archive", "Actualités"],
    ["seasons", "Saisons"],
    ["journey", "Mon parcours"],
    ["logs", "Logs"],
    ["admin", "Administration"],
    ["article", null],
    ["editor", null],
    ["settings", null],
  ] as const)("on the route %s marks %s as current", (current, label) => {
    show({ current, isHost: true, panelAccess: true });
    const marked = navigation()
      .getAllByRole("button")
      .filter((button) => button.getAttribute("aria-current") === "page")
      .map((button) => button.textContent?.trim());
    expect(marked).toEqual(label ? [label] : []);
    const settings = screen.getByRole("button", { name: "Paramètres" });
    expect(settings.getAttribute("aria-current")).toBe(current === "settings" ? "page" : null);
  });

  it.each([
    ["Accueil", "home"],
    ["Actualités", "archive"],
    ["Saisons", "seasons"],
    ["Mon parcours", "journey"],
    ["Logs", "logs"],
    ["Administration", "admin"],
    [/Panel/, "panel"],
  ] as const)("%s opens %s", async (label, opened) => {
    const { native, router } = show({ current: "settings", isHost: true, panelAccess: true });
    await fireEvent.click(navigation().getByRole("button", { name: label }));
    expect(router.route).toEqual({ name: opened === "panel" ? "settings" : opened });
    expect(native.calls("open_external")).toHaveLength(opened === "panel" ? 1 : 0);
  });

  // The keyboard focus ring reaches 4px (2px wide, 2px away) beyond the element; the navigation
  // and the settings button's sliding holder clip what overflows them, inside their padding.
  it("keeps 4px of padding for the focus ring inside what clips the entries and the settings button", () => {
    show();
    expect(screen.getByRole("navigation")).toHaveClass("overflow-y-auto", "p-1");
    expect(screen.getByRole("button", { name: "Paramètres" }).parentElement).toHaveClass("overflow-hidden", "px-1", "py-1");
  });

  it("opens the settings from the play button block", async () => {
    const { router } = show();
    await fireEvent.click(screen.getByRole("button", { name: "Paramètres" }));
    expect(router.route).toEqual({ name: "settings" });
  });

  // The navigation is 300px high; its entries take 400px.
  it.each([
    ["at the top", 0, "below"],
    ["in the middle", 50, "both"],
    ["at the end", 100, "above"],
  ])("fades the edges that hide entries, scrolled %s", async (_, scrollTop, edges) => {
    show({ isHost: true, panelAccess: true });
    const nav = screen.getByRole("navigation");
    set_measures(nav, { clientHeight: 300, scrollHeight: 400, scrollTop });
    resize(nav.firstElementChild!, {});
    await fireEvent.scroll(nav);
    expect(nav).toHaveAttribute("data-hidden-entries", edges);
  });

  it("shows no fade once every entry fits, as when the window grows", async () => {
    show({ isHost: true, panelAccess: true });
    const nav = screen.getByRole("navigation");
    resize(nav, { clientHeight: 300, scrollHeight: 400, scrollTop: 0 });
    await Promise.resolve();
    expect(nav).toHaveAttribute("data-hidden-entries", "below");
    resize(nav, { clientHeight: 400, scrollHeight: 400 });
    await Promise.resolve();
    expect(nav).not.toHaveAttribute("data-hidden-entries");
  });
});
