// The news archive and the article page through the real window against the stand-in community:
// the archive's cards, an article with every kind of block (prose, pictures, a button, the
// winners and the season's episode recap, the winners in the text column of a wide window), and
// a staff member publishing a draft.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import {
  click,
  click_within,
  open_page,
  screenshot,
  set_window_size,
  sign_in,
  sign_in_as,
  staff_player,
  texts,
  wait_heading,
  wait_home_loaded,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

// The published articles of the sample community that are not season summaries, in the order
// the community API gives them.
const news_titles = [
  "Saison 6 : les candidatures sont ouvertes",
  "Portrait : Tharwen, Patron de l'Éclipse",
  "Soirée projection de la finale",
  "Launcher 1.12 : connexion plus rapide et mods perso",
  "Un serveur créatif ouvert à tous",
  "L'équipe recrute des animateurs",
  "Le règlement de la saison 6",
];
const draft_title = "Saison 6 : le casting dévoilé";

// The archive's sections: each h2 heading (or "" for the untitled published list) with its
// cards' titles and date lines.
/** @param {Browser} browser */
function archive(browser) {
  return browser.execute(() => {
    const fold = (/** @type {Element | null} */ element) => element?.textContent.replace(/\s+/g, " ").trim() ?? "";
    return [...document.querySelectorAll("main section:not(:has(section))")].map((section) => ({
      heading: fold(section.querySelector(":scope > h2")),
      cards: [...section.querySelectorAll("article")].map((card) => ({
        title: fold(card.querySelector("h3")),
        line: fold(card.querySelector("p.tabular")),
      })),
      note: fold(section.querySelector(":scope > p")),
    }));
  });
}

/**
 * @param {Browser} browser
 * @param {(sections: Awaited<ReturnType<typeof archive>>) => boolean} check
 * @param {string} what
 */
async function wait_archive(browser, check, what) {
  return wait_for(async () => {
    const sections = await archive(browser);
    return check(sections) ? sections : null;
  }, what);
}

launcher_test(
  "the news archive lists the published news with their date and views, and opens one",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await open_page(browser, "Actualités", "Actualités");
    const sections = await wait_archive(browser, (s) => s.some((section) => section.cards.length > 0), "the archive's cards");
    // A player who is not staff: no drafts, no "Brouillons" or "Publiés" heading, no new article.
    assert.equal(sections.length, 1);
    assert.equal(sections[0].heading, "");
    assert.deepEqual(
      sections[0].cards.map((card) => card.title),
      news_titles,
    );
    const portrait = sections[0].cards.find((card) => card.title === news_titles[1]);
    assert.equal(portrait?.line, "12 juin 2025 · 876 vues");
    assert.equal(
      await browser.execute(() => [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Nouvel article"))),
      false,
    );

    await click_within(browser, "article", news_titles[1], "Lire →");
    await wait_heading(browser, news_titles[1]);
    const byline = await texts(browser, ".qv-article header p");
    assert.equal(byline[0], "Orvane");
    assert.ok(byline[1].includes("12 juin 2025"), byline.join(" | "));
    assert.ok(!byline[1].includes("mis à jour"), "an article changed on its publication day shows a change date");
    // Not staff: no view count, no staff action.
    for (const name of ["Modifier", "Publier", "Dépublier"]) {
      assert.equal(
        await browser.execute((name) => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === name), name),
        false,
        name,
      );
    }
    await click(browser, "← Retour");
    await wait_heading(browser, "Actualités");
  },
  { standins: true },
);

launcher_test(
  "a season summary shows every kind of block, its winners and the episode recap",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await wait_home_loaded(browser);
    await click_within(browser, "aside", "Derniers gagnants", "Saison 5 Tharwen");
    await wait_heading(browser, "Saison 5 — Éclipse");
    await wait_for(async () => (await texts(browser, ".qv-article section h3")).length === 6, "the six episodes");

    const page = await browser.execute(() => {
      const root = document.querySelector(".qv-article");
      if (!root) throw new Error("the page shows no article");
      const fold = (/** @type {Element} */ element) => element.textContent.replace(/\s+/g, " ").trim();
      const all = (/** @type {string} */ selector) => [...root.querySelectorAll(selector)].map(fold);
      const link = root.querySelector("p a[href]");
      return {
        byline: all("header p"),
        h2: all("h2"),
        h3: all("h3"),
        list: all(".qv-prose ul > li"),
        quote: all("blockquote"),
        rules: root.querySelectorAll("hr").length,
        strong: all("strong"),
        em: all("em"),
        code: all("code"),
        breaks: root.querySelectorAll("p br").length,
        link: link && { text: fold(link), href: link.getAttribute("href") },
        figure: [...root.querySelectorAll("figure img")].map((img) => img.getAttribute("alt")),
        buttons: all("button"),
        winners: [...root.querySelectorAll("ul")]
          .filter((ul) => !ul.closest(".qv-prose, section section"))
          .flatMap((ul) => [...ul.children].map(fold)),
        text: fold(root),
      };
    });
    assert.equal(page.byline[0], "Kessian");
    assert.equal(page.byline[1], "1er juin 2025 1er juin 2025");
    assert.deepEqual(page.h2.slice(0, 2), ["Saison 5 : Éclipse", "Le récit, épisode par épisode"]);
    assert.deepEqual(
      page.h3.filter((title) => /^(Épisode|Finale)/.test(title)),
      ["Épisode 1", "Épisode 2", "Épisode 3", "Épisode 4", "Épisode 5", "Finale"],
    );
    assert.ok(page.h3.includes("Les chiffres de la saison"), page.h3.join(" | "));
    assert.deepEqual(page.list, [
      "Dix joueurs au départ, six épisodes.",
      "Trois twists : réaction en chaîne, semaine rouge, semaine invisible.",
      "Une finale tranchée par sept voix du jury.",
    ]);
    assert.deepEqual(page.quote, ["Je n'ai jamais autant douté qu'à la semaine rouge. — Tharwen"]);
    assert.ok(page.rules >= 1);
    assert.ok(page.strong.includes("sept voix"));
    assert.deepEqual(page.em, ["Le replay de la finale est en ligne"]);
    assert.deepEqual(page.code, ["/replay s5"]);
    assert.ok(page.breaks >= 1);
    assert.deepEqual(page.link, { text: "le site", href: "https://quorvel.fr/replays" });
    assert.deepEqual(page.figure, ["La scène de la finale sous l'éclipse"]);
    assert.ok(page.buttons.includes("Revoir la finale"), page.buttons.join(" | "));

    // The winners: the large card for the winner, compact ones for the others.
    for (const part of ["Tharwen Gagnant Saison 5", "Lunaria Finaliste", "Calyssa 3e Jury"]) {
      assert.ok(
        page.winners.some((card) => card.includes(part)),
        `${part} in ${page.winners.join(" | ")}`,
      );
    }
    // The recap: the twists' chips, the duel's score, the details and the votes.
    for (const part of [
      "Réaction en chaîne",
      "Semaine rouge",
      "Semaine invisible",
      "Spécial",
      "Coup d'État",
      "Kamikaze",
      "Ère des champions",
      "Épreuve finale",
      "5 – 3",
      "Détail des votes",
      "Patron",
      "Sur le bloc",
      "ne l'a pas utilisé",
      "Chaînes",
      "reste en jeu",
      "Qualifié",
    ]) {
      assert.ok(page.text.includes(part), `"${part}" is missing`);
    }

    await browser.execute(() => {
      const first = [...document.querySelectorAll(".qv-article section h3")].find((h) => h.textContent.trim() === "Épisode 1");
      first?.closest("section")?.scrollIntoView({ block: "start" });
    });
    await screenshot(browser, "article-recap");
    await browser.execute(() => {
      const finale = [...document.querySelectorAll(".qv-article section h3")].find((h) => h.textContent.trim() === "Finale");
      finale?.closest("section")?.scrollIntoView({ block: "start" });
    });
    await screenshot(browser, "article-recap-finale");
    await browser.execute(() => document.querySelector(".qv-article header")?.scrollIntoView({ block: "start" }));
    await screenshot(browser, "article-header-winners");
  },
  { standins: true },
);

// The first prose column and the winner list of the article: their left and right edges, and
// those of the cards; with the number of the list's columns.
/** @param {Browser} browser */
function winners_geometry(browser) {
  return browser.execute(() => {
    const root = document.querySelector(".qv-article");
    const prose = root?.querySelector(".qv-prose");
    if (!root || !prose) throw new Error("the page shows no article text");
    const edges = (/** @type {Element} */ element) => {
      const box = element.getBoundingClientRect();
      return { left: Math.round(box.left), right: Math.round(box.right) };
    };
    const list = [...root.querySelectorAll("ul")].find((ul) => !ul.closest(".qv-prose, section section"));
    if (!list) throw new Error("the article lists no winners");
    return {
      prose: edges(prose),
      list: edges(list),
      cards: [...list.children].map(edges),
      columns: getComputedStyle(list).gridTemplateColumns.split(" ").length,
    };
  });
}

launcher_test(
  "the winners of a season summary stand in the article's text column, without an empty column",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await click_within(browser, "aside", "Derniers gagnants", "Saison 5 Tharwen");
    await wait_heading(browser, "Saison 5 — Éclipse");
    for (const [width, height, columns] of [
      [1920, 1080, 2],
      [900, 560, 1],
    ]) {
      await set_window_size(browser, width, height);
      const seen = await wait_for(async () => {
        const geometry = await winners_geometry(browser);
        return geometry.cards.length === 3 && geometry;
      }, "the three winners");
      assert.deepEqual(seen.list, seen.prose, `at ${width} pixels`);
      assert.equal(seen.columns, columns, `at ${width} pixels`);
      // The winner's large card fills its row; the others share the next ones to the list's edges.
      assert.deepEqual(seen.cards[0], seen.list, `at ${width} pixels`);
      assert.equal(Math.min(...seen.cards.map((card) => card.left)), seen.list.left);
      assert.equal(Math.max(...seen.cards.slice(1).map((card) => card.right)), seen.list.right, `at ${width} pixels`);
      if (width === 1920) {
        await browser.execute(() => document.querySelector(".qv-article .qv-prose")?.scrollIntoView({ block: "start" }));
        await screenshot(browser, "article-winners-widest");
      }
    }
  },
  { standins: true, screen: "1920x1200" },
);

launcher_test(
  "a staff member publishes a draft from its page and finds it among the published news",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Actualités", "Actualités");
    const before = await wait_archive(
      browser,
      (s) =>
        s.some((section) => section.heading === "Brouillons" && section.cards.length > 0) &&
        s.some((section) => section.heading === "Publiés" && section.cards.length > 0),
      "the drafts and the published news",
    );
    const drafts = before.find((section) => section.heading === "Brouillons");
    assert.equal(drafts?.note, "Articles non publiés, visibles du staff seulement.");
    // The season summary's draft belongs to the seasons page.
    assert.deepEqual(drafts?.cards, [{ title: draft_title, line: "20 novembre 2025" }]);
    await wait_for(
      () => browser.execute(() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "+ Nouvel article")),
      "the new article button",
    );

    await click_within(browser, "article", draft_title, "Lire →");
    await wait_heading(browser, draft_title);
    await wait_for(async () => (await texts(browser, "span")).includes("Brouillon"), "the draft badge");
    await click(browser, "Publier");
    await wait_for(
      () =>
        browser.execute(() => document.querySelector("main")?.textContent.includes("Publier cet article pour tous les joueurs ?") ?? false),
      "the confirmation",
    );
    // The confirm button is the first "Publier" now that the action button has gone.
    await click(browser, "Publier");
    await click(browser, "Dépublier");
    await wait_for(
      () => browser.execute(() => document.querySelector("main")?.textContent.includes("Retirer cet article pour les joueurs ?") ?? false),
      "the withdrawal's confirmation",
    );
    await click(browser, "Annuler");
    await wait_heading(browser, draft_title);

    await click(browser, "← Retour");
    await wait_heading(browser, "Actualités");
    const after = await wait_archive(
      browser,
      (s) =>
        !s.some((section) => section.heading === "Brouillons") &&
        s.some((section) => section.cards.some((card) => card.title === draft_title)),
      "the published draft in the archive",
    );
    // With no draft left the list has no heading; the newly published article comes first.
    assert.deepEqual(
      after.flatMap((section) => section.cards.map((card) => card.title)),
      [draft_title, ...news_titles],
    );
    assert.ok(after.every((section) => section.heading === ""));
  },
  { standins: true },
);
