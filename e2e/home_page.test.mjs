// The home page through the real window against the stand-in community: the feed's first item
// as the hero, the next ones as cards, the rest as compact cards, and the latest winners, each
// opening its season's summary; the sidebar in the smallest window.
import assert from "node:assert/strict";
import { launcher_test, present, wait_for } from "./harness.mjs";
import {
  click,
  click_within,
  screenshot,
  set_window_size,
  sideways_overflow,
  sign_in,
  texts,
  wait_heading,
  wait_home_loaded,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const feed_titles = [
  "Saison 6 : les candidatures sont ouvertes",
  "Le règlement de la saison 6",
  "Saison 5 — Éclipse",
  "Portrait : Tharwen, Patron de l'Éclipse",
  "Launcher 1.12 : connexion plus rapide",
  "Toute la communauté sur Discord",
  "Un serveur créatif ouvert à tous",
  "L'équipe recrute des animateurs",
];

// The home page's parts once the feed has arrived: the hero's title and buttons, the top row's
// and the compact cards' titles, and the main column's width.
/** @param {Browser} browser */
function home_parts(browser) {
  return browser.execute(() => {
    const fold = (/** @type {Element} */ element) => element.textContent.replace(/\s+/g, " ").trim();
    const hero = document.querySelector("main > section h1, main section h1");
    const more = [...document.querySelectorAll("main section")].find(
      (s) => s.querySelector("h2")?.textContent.trim() === "Plus d'actualités",
    );
    const all_cards = [...document.querySelectorAll("main article h3")];
    const compact = more ? [...more.querySelectorAll("article h3")] : [];
    const top = all_cards.filter((h) => !compact.includes(h));
    const column = top[0]?.closest("article")?.parentElement?.parentElement;
    return {
      hero: hero ? fold(hero) : null,
      hero_buttons: hero?.parentElement ? [...hero.parentElement.querySelectorAll("button, a")].map(fold) : [],
      top: top.map(fold),
      compact: compact.map(fold),
      column_width: column ? column.getBoundingClientRect().width : 0,
    };
  });
}

launcher_test(
  "the home page shows the feed as hero, cards and compact cards, and the latest winners",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await wait_home_loaded(browser);
    const parts = await wait_for(async () => {
      const seen = await home_parts(browser);
      return seen.hero && seen.top.length > 0 ? seen : null;
    }, "the feed on the home page");

    assert.equal(parts.hero, feed_titles[0]);
    assert.deepEqual(parts.hero_buttons, ["Lire l'article", "Déposer ma candidature"]);
    const expected_top = Math.min(4, Math.max(2, Math.floor((parts.column_width + 16) / 276)));
    assert.equal(parts.top.length, expected_top, `top row for a ${parts.column_width}px column`);
    assert.deepEqual(parts.top, feed_titles.slice(1, 1 + expected_top));
    assert.deepEqual(parts.compact, feed_titles.slice(1 + expected_top));

    const hero_text = await texts(browser, "section p");
    assert.ok(
      hero_text.some((line) => line.startsWith("Candidatures ouvertes jusqu'au 15 janvier")),
      hero_text.join("\n"),
    );

    assert.deepEqual(await texts(browser, "aside h2"), ["Derniers gagnants"]);
    assert.deepEqual(await texts(browser, "aside button"), [
      "Saison 5 Tharwen",
      "Saison 4 Calyssa",
      "Saison 3 Lunaria",
      "Saison 2 Zephyrin",
      "Saison 1 Joueur inconnu",
    ]);
    await screenshot(browser, "home-page");
    // Below 80rem the winners come under the feed.
    await browser.execute(() => document.querySelector("main aside")?.scrollIntoView({ block: "end" }));
    await screenshot(browser, "home-page-winners");

    // A winner opens the season's summary, and "Retour" comes back here.
    await click_within(browser, "aside", "Derniers gagnants", "Saison 1 Joueur inconnu");
    await wait_heading(browser, "Saison 1 — Les Origines");
    await click(browser, "← Retour");
    await wait_for(async () => (await home_parts(browser)).hero === feed_titles[0], "the home page again");
  },
  { standins: true },
);

launcher_test(
  "in the smallest window the play block stays whole, and no focus ring of the sidebar is clipped",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await wait_for(async () => (await texts(browser, "aside button")).length === 5, "the latest winners");
    await set_window_size(browser, 900, 560);
    // The keyboard focus ring reaches 4px beyond its element: the navigation's entries (across,
    // and the first one above), the play button and the settings button keep it inside the
    // window and inside what clips them.
    const sidebar = await browser.execute(() => {
      const box = (/** @type {Element} */ element) => element.getBoundingClientRect();
      /**
       * @param {Element} element
       * @param {{ left: number, top: number, right: number, bottom: number }} outer
       * @param {("left" | "top" | "right" | "bottom")[]} sides
       */
      const ring_inside = (element, outer, sides) => {
        const inner = box(element);
        return sides.every((side) => (side === "left" || side === "top" ? inner[side] - 4 >= outer[side] : inner[side] + 4 <= outer[side]));
      };
      /** @type {("left" | "top" | "right" | "bottom")[]} */
      const all_sides = ["left", "top", "right", "bottom"];
      const window_box = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
      const nav = document.querySelector("aside nav");
      const settings = document.querySelector('aside button[aria-label="Paramètres"]');
      const play = settings?.parentElement?.previousElementSibling;
      if (!nav || !settings?.parentElement || !play) throw new Error("the sidebar has no navigation, play button or settings button");
      const entries = [...nav.querySelectorAll("button")];
      return {
        play: play.textContent.trim(),
        entries: entries.every((entry) => ring_inside(entry, box(nav), ["left", "right"])) && ring_inside(entries[0], box(nav), ["top"]),
        play_block: ring_inside(play, window_box, all_sides) && ring_inside(settings, window_box, all_sides),
        settings: ring_inside(settings, box(settings.parentElement), all_sides),
      };
    });
    assert.deepEqual(sidebar, { play: "Installer", entries: true, play_block: true, settings: true });
    await screenshot(browser, "home-page-smallest");

    await browser.execute(() => document.querySelector("main aside")?.scrollIntoView({ block: "end" }));
    await screenshot(browser, "home-page-smallest-winners");
  },
  { standins: true },
);

launcher_test(
  "a card of the home page opens its article",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await click_within(browser, "article", "Le règlement de la saison 6", "Lire →");
    await wait_heading(browser, "Le règlement de la saison 6");
    const body = await texts(browser, ".qv-article h2");
    assert.ok(body.length > 0, "the article's body is missing");
  },
  { standins: true },
);

// The hero's fitted title and summary: each drawn whole, or at its least size and cut with an
// ellipsis, never in the middle of a letter.
/** @param {Browser} browser */
function hero_lines(browser) {
  return browser.execute(() => {
    const title = document.querySelector("main section h1");
    const summary = title?.nextElementSibling;
    if (!title || !summary) throw new Error("the hero has no title and summary");
    return [title, summary].map((line) => {
      const range = document.createRange();
      range.selectNodeContents(line);
      const style = getComputedStyle(line);
      return {
        text: line.textContent.trim(),
        size: parseFloat(style.fontSize),
        whole: range.getBoundingClientRect().width <= line.getBoundingClientRect().width,
        ellipsis: style.textOverflow === "ellipsis" && style.overflowX !== "visible",
      };
    });
  });
}

launcher_test(
  "the hero's title and summary fit on their line from the smallest window up",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await wait_home_loaded(browser);
    await browser.executeAsync((done) => {
      void document.fonts.ready.then(() => done());
    });
    for (const [width, height] of [
      [900, 560],
      [1100, 700],
      [1600, 1000],
    ]) {
      await set_window_size(browser, width, height);
      const where = `at ${width} by ${height}`;
      assert.deepEqual(await sideways_overflow(browser), { page: 0, main: 0 }, where);
      // The fit follows the new width in the next frame.
      const [title, summary] = await wait_for(async () => {
        const lines = await hero_lines(browser);
        return lines.every((line) => line.whole) ? lines : null;
      }, `the hero's lines drawn whole ${where}`);
      assert.equal(title.text, feed_titles[0]);
      assert.ok(summary.text.endsWith("."), summary.text);
      assert.ok(title.size >= 28 && title.size <= 60 && summary.size >= 13 && summary.size <= 18, where);
      assert.ok(title.ellipsis && summary.ellipsis, where);
      await screenshot(browser, `home-hero-${width}`);
    }
  },
  { standins: true },
);

launcher_test(
  "the sidebar's entry under the pointer looks unlike the current one",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await wait_home_loaded(browser);
    const entry = (/** @type {string} */ name) =>
      browser.execute(
        (name) =>
          [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll("aside nav button"))].find(
            (b) => b.textContent.trim() === name,
          ),
        name,
      );
    await browser
      .action("pointer", { parameters: { pointerType: "mouse" } })
      .move({ origin: await browser.$(present(await entry("Saisons"), 'the entry "Saisons"')).getElement() })
      .perform();
    // What each entry shows once the colour changes under the pointer have ended.
    const looks = await wait_for(
      () =>
        browser.execute(() => {
          const entries = [...document.querySelectorAll("aside nav button")];
          if (entries.some((button) => button.getAnimations().length > 0)) return null;
          const look = (/** @type {string} */ name) => {
            const button = entries.find((b) => b.textContent.trim() === name);
            if (!button) throw new Error(`no entry "${name}"`);
            const bar = getComputedStyle(button, "::before");
            return {
              hovered: button.matches(":hover"),
              current: button.getAttribute("aria-current") === "page",
              background: getComputedStyle(button).backgroundColor,
              bar: bar.content !== "none" && bar.backgroundColor !== "rgba(0, 0, 0, 0)" && parseFloat(bar.width) > 0,
            };
          };
          return { current: look("Accueil"), hovered: look("Saisons") };
        }),
      "the colour changes under the pointer",
    );
    assert.deepEqual(
      [looks.current.current, looks.current.hovered, looks.current.bar, looks.hovered.current, looks.hovered.hovered, looks.hovered.bar],
      [true, false, true, false, true, false],
    );
    assert.notEqual(looks.current.background, looks.hovered.background);
    await screenshot(browser, "sidebar-hovered-and-current");
  },
  { standins: true },
);
