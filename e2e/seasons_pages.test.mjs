// The seasons page and "Mon parcours" through the real window against the stand-in community,
// signed in as a player with four seasons: the published season summaries with their winners,
// the player's totals and seasons, each opening its summary; the season cards stay readable from
// the smallest window up.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import {
  click,
  click_within,
  open_page,
  screenshot,
  season_player,
  set_window_size,
  sideways_overflow,
  sign_in_as,
  staff_player,
  texts,
  wait_heading,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

// The season cards of the page: the texts of each, one per element, joined by spaces.
/**
 * @param {Browser} browser
 * @param {number} count
 * @param {(cards: string[]) => boolean} [check]
 */
async function season_cards(browser, count, check = () => true) {
  return wait_for(async () => {
    const cards = await browser.execute(() =>
      [...document.querySelectorAll("main article")].map((card) => {
        const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
        const parts = [];
        while (walker.nextNode()) {
          const text = (walker.currentNode.textContent ?? "").replace(/\s+/g, " ").trim();
          if (text) parts.push(text);
        }
        return parts.join(" ");
      }),
    );
    return cards.length === count && check(cards) ? cards : null;
  }, `${count} season cards`);
}

launcher_test(
  "the seasons page shows each published season, newest first, with its winner, and opens its summary",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, season_player);
    await open_page(browser, "Saisons", "Saisons");
    const cards = await season_cards(browser, 5);
    assert.deepEqual(cards, [
      "5 Éclipse 1er juin 2025 Gagnant Tharwen Voir la saison →",
      "4 Le Grand Bazar 17 novembre 2024 Gagnant Calyssa Voir la saison →",
      "3 Terres Gelées 26 mai 2024 Gagnant Lunaria Voir la saison →",
      "2 L'Archipel 10 décembre 2023 Gagnant Zephyrin Voir la saison →",
      "1 Les Origines 18 juin 2023 Gagnant Joueur inconnu Voir la saison →",
    ]);
    // Not staff: no drafts.
    assert.deepEqual(await texts(browser, "h2"), []);
    await screenshot(browser, "seasons-page");

    await click_within(browser, "article", "Terres Gelées", "Voir la saison →");
    await wait_heading(browser, "Saison 3 — Terres Gelées");
    await click(browser, "← Retour");
    await wait_heading(browser, "Saisons");
  },
  { standins: true },
);

// Each published card's name and date: whether the name is cut, and on how many lines the date
// runs.
/** @param {Browser} browser */
function season_name_fits(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll("main article")].map((card) => {
      const name = card.querySelector("h3");
      const date = name?.nextElementSibling;
      if (!name || !date) throw new Error("a season card without its name and date");
      return {
        name: name.textContent.trim(),
        cut: name.scrollWidth > name.clientWidth + 1,
        date_lines: Math.round(date.getBoundingClientRect().height / parseFloat(getComputedStyle(date).lineHeight)),
      };
    }),
  );
}

launcher_test(
  "the season cards show whole names and one-line dates from the smallest window up",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, season_player);
    await open_page(browser, "Saisons", "Saisons");
    await season_cards(browser, 5);
    // The names are measured in their own font.
    await browser.executeAsync((done) => {
      void document.fonts.ready.then(() => done());
    });
    for (const [width, height] of [
      [900, 560],
      [1000, 700],
      [1100, 700],
      [1300, 800],
      [1600, 1000],
    ]) {
      await set_window_size(browser, width, height);
      const cards = await season_name_fits(browser);
      assert.deepEqual(
        cards,
        ["Éclipse", "Le Grand Bazar", "Terres Gelées", "L'Archipel", "Les Origines"].map((name) => ({ name, cut: false, date_lines: 1 })),
        `at ${width} by ${height}`,
      );
      if (width === 900) await screenshot(browser, "seasons-page-smallest");
    }
  },
  { standins: true },
);

launcher_test(
  "a staff member sees the unpublished season summary above the published ones",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Saisons", "Saisons");
    await wait_for(async () => (await texts(browser, "h2")).length === 2, "the drafts and published headings");
    assert.deepEqual(await texts(browser, "h2"), ["Brouillons", "Publiées"]);
    const draft = await wait_for(
      () => browser.execute(() => document.querySelector("main section section button")?.textContent.replace(/\s+/g, " ").trim()),
      "the season draft card",
    );
    assert.equal(draft, "Brouillon Saison 6 — Les Marées Résumé de la saison 6 · modifié le 18 novembre 2025");
    assert.equal((await season_cards(browser, 5)).length, 5);
  },
  { standins: true },
);

launcher_test(
  "Mon parcours shows the player's totals and seasons, newest first, each opening its summary",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, season_player);
    await open_page(browser, "Mon parcours", "Mon parcours");
    const cards = await season_cards(browser, 4);
    assert.deepEqual(await texts(browser, "section h2"), ["Lunaria", "Saisons"]);
    const totals = await browser.execute(() =>
      [...document.querySelectorAll("main section dl")[0].children].map((figure) => ({
        value: figure.querySelector("dd")?.textContent.trim(),
        label: figure.querySelector("dt")?.textContent.trim(),
      })),
    );
    assert.deepEqual(totals, [
      { value: "4", label: "Saisons jouées" },
      { value: "1", label: "Victoire" },
      { value: "3", label: "Finales" },
      { value: "4", label: "Fois Patron" },
    ]);
    // No article list has been loaded since the sign-in: a player who is not staff cannot open
    // a summary from here yet.
    assert.deepEqual(cards, [
      "6 Saison 6 16 joueurs · 2 épisodes Patron 0 Veto 1 Sur le bloc 0 Voix reçue 1 En cours",
      "5 Éclipse 10 joueurs · 6 épisodes · 1er juin 2025 Patron 1 Veto 0 Sur le bloc 1 Voix reçues 5 Finaliste 2 e sur 10",
      "3 Terres Gelées 14 joueurs · 7 épisodes · 26 mai 2024 Patron 2 Vetos 2 Sur le bloc 1 Voix reçues 4 Gagnant 1 er sur 14",
      "2 L'Archipel 12 joueurs · 7 épisodes · 10 décembre 2023 Patron 1 Veto 1 Sur le bloc 3 Voix reçues 9 Finaliste 2 e sur 12",
    ]);
    // The seasons page loads the list; the finished seasons whose summary it holds can be opened.
    await open_page(browser, "Saisons", "Saisons");
    await season_cards(browser, 5);
    await open_page(browser, "Mon parcours", "Mon parcours");
    const openable = await season_cards(browser, 4, (shown) => shown.some((card) => card.endsWith("→")));
    assert.deepEqual(
      openable.map((card) => card.endsWith("Voir la saison →")),
      [false, true, true, true],
    );
    await screenshot(browser, "player-record");
    await browser.execute(() => document.querySelectorAll("main article")[1].scrollIntoView({ block: "start" }));
    await screenshot(browser, "player-record-seasons");

    await click_within(browser, "article", "Éclipse", "Voir la saison →");
    await wait_heading(browser, "Saison 5 — Éclipse");
    await click(browser, "← Retour");
    await wait_heading(browser, "Mon parcours");
  },
  { standins: true },
);

// The record page's name: its font size, and whether it is drawn whole or cut with an ellipsis
// (never in the middle of a letter).
/** @param {Browser} browser */
function record_name(browser) {
  return browser.execute(() => {
    const name = document.querySelector("main section h2");
    if (!name) throw new Error("the record page shows no name");
    const range = document.createRange();
    range.selectNodeContents(name);
    const style = getComputedStyle(name);
    const text = range.getBoundingClientRect().width;
    return {
      size: parseFloat(style.fontSize),
      whole: text <= name.getBoundingClientRect().width,
      ellipsis: style.textOverflow === "ellipsis" && style.overflowX !== "visible" && style.whiteSpace === "nowrap",
    };
  });
}

launcher_test(
  "Mon parcours fits a sixteen-letter name down to 36 pixels, then cuts it with an ellipsis",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, { ...season_player, name: "WWWWWWWWWWWWWWWW" });
    await open_page(browser, "Mon parcours", "Mon parcours");
    await season_cards(browser, 4);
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
      const name = await wait_for(async () => {
        const seen = await record_name(browser);
        return seen.whole || seen.size === 36 ? seen : null;
      }, `the fitted name ${where}`);
      assert.ok(name.ellipsis, where);
      if (width === 900) assert.deepEqual(name, { size: 36, whole: false, ellipsis: true }, where);
      await screenshot(browser, `player-record-long-name-${width}`);
    }
  },
  { standins: true },
);
