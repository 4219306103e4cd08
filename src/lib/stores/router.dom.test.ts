import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native, NETWORK_ERROR } from "../testing/fake_native";
import { Router } from "./router.svelte";

let router: Router;
let article_list: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  article_list = vi.fn<() => void>();
  router = new Router({ onArticleList: article_list });
});

afterEach(() => set_transport(null));

describe("navigation", () => {
  it.each([
    ["seasons", () => router.onSeasons(), "seasons"],
    ["the news archive", () => router.onArchive(), "archive"],
    ["the player record", () => router.onJourney(), "journey"],
    ["home", () => router.onHome(), "home"],
    ["the logs", () => router.onLogs(), "home"],
  ])("an article opened from %s goes back there", (_, open_list, from) => {
    open_list();
    router.onOpenArticle("saison-3");
    expect(router.route).toEqual({ name: "article", slug: "saison-3", from });
    router.onBack();
    expect(router.route).toEqual({ name: from });
  });

  it.each([
    ["the news archive", () => router.onArchive(), 1],
    ["seasons", () => router.onSeasons(), 1],
    ["the player record", () => router.onJourney(), 0],
    ["home", () => router.onHome(), 0],
  ])("asks for the article listings again on opening %s and on coming back to it", (_, open_list, asked) => {
    open_list();
    expect(article_list).toHaveBeenCalledTimes(asked);
    router.onOpenArticle("a");
    router.onBack();
    expect(article_list).toHaveBeenCalledTimes(2 * asked);
  });

  it("keeps the list page of an article through its editor", () => {
    router.onArchive();
    router.onOpenArticle("nouvelles");
    router.onEdit("nouvelles");
    expect(router.route).toEqual({ name: "editor", slug: "nouvelles", from: "archive" });
    router.onClose("nouvelles");
    expect(router.route).toEqual({ name: "article", slug: "nouvelles", from: "archive" });
  });

  it("goes back from a new article's editor to the list it came from", () => {
    router.onArchive();
    router.onNewArticle();
    expect(router.route).toEqual({ name: "editor", slug: null, from: "archive" });
    router.onClose(null);
    expect(router.route).toEqual({ name: "archive" });
    router.onClose(null);
    expect(router.route).toEqual({ name: "archive" });
  });

  it("scrolls to the top at each route change but not for the panel link", () => {
    fake_native({ open_external: () => null });
    const scrolled = vi.fn();
    router.onRouteChange = scrolled;
    router.onSettings();
    router.onPanel();
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(router.route).toEqual({ name: "settings" });
  });

  it("opens the panel in the browser without waiting or showing a failure", async () => {
    const fake = fake_native({
      open_external: () => {
        throw NETWORK_ERROR;
      },
    });
    router.onPanel();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.calls("open_external")).toEqual([{ url: "https://quorvel.com/panel" }]);
  });
});
