// Every page and every dialog of the launcher through the real window, as a player, a host and a
// staff member writing an article, each at the smallest (900 × 560), the default (1,100 × 700)
// and a large (1,600 × 1,000) window: nothing makes the window scroll sideways, the sidebar's
// last entry can be reached, and an open dialog lies on top and holds the keyboard on the field
// it names. With QUORVEL_E2E_SHOTS=<folder>, each of them leaves <name>-<width>x<height>.png.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, present, program, repo_root, wait_for } from "./harness.mjs";
import { write_jar } from "./jar.mjs";
import {
  WINDOW_SIZES,
  button,
  click,
  click_in_dialog,
  click_within,
  drop_on_window,
  host_player,
  install_game,
  keyboard_focus,
  leave_welcome,
  open_page,
  screenshot,
  season_player,
  set_window_size,
  sideways_overflow,
  sign_in,
  sign_in_as,
  staff_player,
  toggle_account_menu,
  type,
  wait_heading,
  wait_home_loaded,
  wait_sidebar_settled,
  wait_toasts_gone,
  write_failed_update,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-tour-"));
after(() => rmSync(folder, { recursive: true, force: true }));

// The update card at its largest form, on every page.
const data = path.join(folder, "data");
write_failed_update(data);

// A personal mod, and a game that crashes on a line that names it: the crash dialog names it.
const jar = path.join(folder, "minimap.jar");
write_jar(jar, {
  "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "minimap", name: "Minimap", version: "2.1.0" }),
});
const crash = path.join(folder, "crash");
writeFileSync(
  crash,
  "err [main/ERROR]: Mixin apply failed minimap.mixins.json:MapRenderer\nerr Caused by: java.lang.NoSuchMethodError: minimap renderer\nexit 1\n",
);

// The file dialog answers with one of the stand-ins' pictures, for the editor's picture block.
const dialog_answers = path.join(folder, "answers.json");
writeFileSync(dialog_answers, JSON.stringify([[path.join(repo_root, "desktop/tests/standins/content/images/creatif.webp")]]));

// What the window shows of the sidebar and of the dialog on top: the navigation's last entry
// scrolled into the navigation's view (its box inside the window and that view, and a click at its
// middle landing on it when no dialog or menu lies over the page), and whether a click at the
// dialog's middle lands in the dialog. The navigation's scroll is put back.
const window_facts = (/** @type {Browser} */ browser) =>
  browser.execute(() => {
    const dialog = [...document.querySelectorAll('[role="dialog"]')].at(-1) ?? null;
    const lands_in = (/** @type {Element} */ element) => {
      const box = element.getBoundingClientRect();
      return element.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
    };
    /** @type {{ dialog_on_top: boolean | null, last_entry: { label: string, inside: boolean, clickable: boolean } | null }} */
    const facts = { dialog_on_top: dialog ? lands_in(dialog) : null, last_entry: null };
    const nav = document.querySelector("aside nav");
    if (nav) {
      const last = [...nav.querySelectorAll("button")].at(-1);
      if (!last) throw new Error("the navigation has no entry");
      const kept = nav.scrollTop;
      last.scrollIntoView({ block: "nearest" });
      const box = last.getBoundingClientRect();
      const view = nav.getBoundingClientRect();
      const inside = box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5 && box.bottom <= innerHeight && box.right <= innerWidth;
      const covered = dialog !== null || document.querySelector("aside button[aria-expanded='true']") !== null;
      facts.last_entry = { label: last.textContent.trim(), inside, clickable: covered || lands_in(last) };
      nav.scrollTop = kept;
    }
    return facts;
  });

// Shows what is open at each size and checks it. `ready` waits for the state at each size (what
// moves when the window does); `inside` selects a pop-up that lies inside the window; `focus`
// matches the name of the dialog's element that holds the keyboard, its first field or button.
/**
 * @param {WebdriverIO.Browser} browser
 * @param {string} name
 * @param {{ ready?: () => unknown, focus?: string | RegExp, inside?: string }} [options]
 */
async function look(browser, name, { ready, focus, inside } = {}) {
  for (const [width, height] of WINDOW_SIZES) {
    await set_window_size(browser, width, height);
    const where = `${name} at ${width} × ${height}`;
    if (ready) await wait_for(ready, `${where}: ready`);
    assert.deepEqual(await sideways_overflow(browser), { page: 0, main: 0 }, `${where}: scrolls sideways`);
    const facts = await window_facts(browser);
    if (facts.last_entry) {
      const { label, inside, clickable } = facts.last_entry;
      assert.ok(inside && clickable, `${where}: the sidebar's "${label}" cannot be reached`);
    }
    if (inside) {
      const box = await browser.execute((selector) => {
        const popup = document.querySelector(selector);
        if (!popup) throw new Error(`nothing matches ${selector}`);
        const { left, top, right, bottom } = popup.getBoundingClientRect();
        return { left, top, right, bottom };
      }, inside);
      assert.ok(
        box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
        `${where}: ${inside} ${JSON.stringify(box)} runs off the window`,
      );
    }
    if (focus !== undefined) {
      assert.equal(facts.dialog_on_top, true, `${where}: the dialog is under something`);
      const keyboard = await keyboard_focus(browser);
      const named = typeof focus === "string" ? keyboard.name === focus : focus.test(keyboard.name ?? "");
      assert.ok(keyboard.in_dialog && named, `${where}: the keyboard is on ${JSON.stringify(keyboard)}`);
    }
    await screenshot(browser, `${name}-${width}x${height}`);
  }
}

const dialog_open = (/** @type {Browser} */ browser, /** @type {string} */ title) =>
  wait_for(
    () => browser.execute((title) => [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes(title)), title),
    `the dialog "${title}"`,
  );

const dialogs_closed = (/** @type {Browser} */ browser) =>
  wait_for(async () => !(await browser.execute(() => document.querySelector('[role="dialog"]'))), "the dialogs to close");

const main_has = (/** @type {Browser} */ browser, /** @type {string} */ text) =>
  wait_for(
    () => browser.execute((text) => document.querySelector("main")?.textContent.includes(text) ?? false, text),
    `"${text}" in the page`,
  );

launcher_test(
  "a player's tour: the login page, the welcome dialog and every page, under the update card",
  async (launcher) => {
    const { browser } = launcher;
    const card = () =>
      browser.execute(() => document.querySelector("[aria-live=polite]")?.textContent.includes("Mise à jour disponible") ?? false);
    await wait_heading(browser, "Connexion");
    await wait_for(card, "the update card");
    await look(browser, "login");

    await launcher.set_minecraft_profile(season_player.id, season_player.name);
    await sign_in(launcher, season_player.name, { welcome: false });
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="dialog"]')?.textContent.includes("Aucun launcher détecté.") ?? false),
      "the welcome dialog's search for other launchers to end",
    );
    await wait_toasts_gone(browser);
    await look(browser, "welcome-dialog", { focus: "C'est parti !" });
    await leave_welcome(browser);
    await wait_sidebar_settled(browser);
    await wait_home_loaded(browser);
    await look(browser, "home");

    await open_page(browser, "Actualités", "Actualités");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main article").length >= 7), "the archive's cards");
    await look(browser, "news-archive");
    await click_within(browser, "article", "Portrait : Tharwen, Patron de l'Éclipse", "Lire →");
    await wait_heading(browser, "Portrait : Tharwen, Patron de l'Éclipse");
    await wait_for(() => browser.execute(() => document.querySelector(".qv-article .qv-prose") !== null), "the article's text");
    await look(browser, "article");

    await open_page(browser, "Saisons", "Saisons");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main article").length === 5), "the season cards");
    await look(browser, "seasons");
    await click_within(browser, "article", "Éclipse", "Voir la saison →");
    await wait_heading(browser, "Saison 5 — Éclipse");
    await wait_for(() => browser.execute(() => document.querySelectorAll(".qv-article section h3").length === 6), "the six episodes");
    await look(browser, "season-detail");

    await open_page(browser, "Mon parcours", "Mon parcours");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main article").length === 4), "the player's seasons");
    await look(browser, "journey");

    await open_page(browser, "Logs", "Logs");
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="log"]')?.textContent.includes("[connexion]")),
      "the sign-in's lines",
    );
    await look(browser, "logs");

    await open_page(browser, "Paramètres", "Paramètres");
    await main_has(browser, "Performances");
    await look(browser, "settings");

    // The offered program answers with another version: the install stops with its error.
    await click(browser, "Accueil");
    await wait_home_loaded(browser);
    await click(browser, "Installer et redémarrer");
    await wait_for(
      () => browser.execute(() => document.querySelector("[aria-live=polite] .text-qv-danger") !== null),
      "the update's error",
    );
    await look(browser, "update-card-install-failed");
  },
  { standins: true, env: { QUORVEL_STANDIN_LAUNCHER_PACKAGE: program, XDG_DATA_HOME: data } },
);

launcher_test(
  "a host's tour: the administration page and its dialogs, a personal mod, the crash dialog and notice",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, host_player);
    await wait_home_loaded(browser);
    await look(browser, "home-host");
    // A staff member's account card opens its menu.
    await toggle_account_menu(browser);
    await wait_for(() => browser.execute(() => document.querySelector("aside button[aria-expanded='true']") !== null), "the account menu");
    await look(browser, "account-menu");
    // A click anywhere else closes it.
    await browser.$("main h1").click();
    await wait_for(
      () => browser.execute(() => document.querySelector("aside button[aria-expanded='false']") !== null),
      "the menu to close",
    );

    await open_page(browser, "Administration", "Administration");
    await main_has(browser, "Mods (3)");
    await wait_for(() => browser.execute(() => document.querySelectorAll('[data-testid="server-row"]').length === 2), "the servers");
    await wait_toasts_gone(browser);
    await look(browser, "admin");

    await click(browser, "Configurer");
    await dialog_open(browser, "Configurer");
    await look(browser, "configuration-dialog", { focus: "weather_quality" });
    await browser.keys(["Escape"]);
    await dialogs_closed(browser);
    await click(browser, "Réglages");
    await dialog_open(browser, "Réglages de");
    await look(browser, "mod-settings-dialog", { focus: /^Destinataires de / });
    await browser.keys(["Escape"]);
    await dialogs_closed(browser);

    // The staff tool's missing dependency holds the publication back until it is removed.
    await browser
      .$(
        present(
          await browser.execute(() =>
            [.../** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[role="tab"]'))].find((t) =>
              t.textContent.trim().startsWith("Staff"),
            ),
          ),
          "the tab of the staff's mods",
        ),
      )
      .click();
    await click(browser, "Retirer Quorvel Staff Tools");
    await wait_for(() => browser.execute(() => !document.querySelector('[data-testid="publication-blocked"]')), "the publication controls");
    await click(browser, "Publier");
    // The confirmation takes the controls' place at the top of the page, shown wherever it was scrolled.
    const confirmation = () =>
      browser.execute(() => {
        document.querySelector('[data-testid="publication-confirmation"]')?.scrollIntoView({ block: "center" });
        return document.querySelector('[data-testid="publication-confirmation"]') !== null;
      });
    await wait_for(confirmation, "the confirmation");
    await look(browser, "admin-publish-confirmation", { ready: confirmation });
    await click(browser, "Annuler");
    await click(browser, "Historique des versions");
    await wait_for(
      () =>
        browser.execute(() => [...document.querySelectorAll("main h2")].some((h) => h.textContent.trim() === "Historique des versions")),
      "the version history",
    );
    await look(browser, "admin-version-history");

    await open_page(browser, "Paramètres", "Paramètres");
    await main_has(browser, "Mods personnels (0)");
    await drop_on_window(launcher, jar);
    await main_has(browser, "minimap.jar");
    const personal_mods = () =>
      browser.execute(() => {
        const heading = [...document.querySelectorAll("main h2")].find((h) => h.textContent.startsWith("Mods personnels"));
        heading?.scrollIntoView({ block: "start" });
        return heading !== undefined;
      });
    await look(browser, "settings-personal-mods", { ready: personal_mods });

    await click(browser, "Accueil");
    await (await install_game(browser)).click();
    await dialog_open(browser, "Minecraft a planté");
    await look(browser, "crash-dialog", { focus: "Plus tard" });
    await click_in_dialog(browser, "Plus tard");
    await dialogs_closed(browser);
    await wait_for(
      () => browser.execute(() => document.querySelector("aside")?.textContent.includes("Minecraft s'est arrêté de façon inattendue")),
      "the crash notice",
    );
    await wait_sidebar_settled(browser);
    await look(browser, "home-crash-notice");
    await open_page(browser, "Logs", "Logs");
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="log"]')?.textContent.includes("Mixin apply failed")),
      "the game's lines",
    );
    await look(browser, "logs-game");
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: crash } },
);

const slash_items = (/** @type {Browser} */ browser) =>
  browser.execute(() => document.querySelectorAll('[role="listbox"][aria-label="Blocs"] [role="option"]').length);

// Opens the slash menu filtered to a single block and runs it.
/**
 * @param {Browser} browser
 * @param {string} filter
 */
async function add_block(browser, filter) {
  await type(browser, `/${filter}`);
  await wait_for(async () => (await slash_items(browser)) === 1, `the slash menu filtered by "${filter}"`);
  await browser.keys(["Enter"]);
}

launcher_test(
  "a staff member's tour: the drafts, an article's confirmation, a draft's editor with the season's settings and the removal's question",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Saisons", "Saisons");
    await wait_for(() => browser.execute(() => document.querySelectorAll("main h2").length === 2), "the drafts and the published seasons");
    await look(browser, "seasons-staff");
    // The season summary's draft, its editor and the season's own settings.
    await browser
      .$(
        present(
          await browser.execute(() => /** @type {HTMLButtonElement | null} */ (document.querySelector("main section section button"))),
          "the season's draft",
        ),
      )
      .click();
    await wait_heading(browser, "Saison 6 — Les Marées");
    await click(browser, "Modifier");
    await click(browser, "Réglages");
    const season_form = () =>
      browser.execute(() => {
        const panel = document.querySelector('[aria-label="Réglages de l\'article"]');
        const season = [...(panel?.querySelectorAll("h3") ?? [])].find((h) => h.textContent.trim() === "Saison");
        season?.scrollIntoView({ block: "start" });
        return season !== undefined;
      });
    await wait_for(season_form, "the season's settings");
    await look(browser, "editor-season-settings", { ready: season_form });
    await click(browser, "← Retour");
    await wait_heading(browser, "Saison 6 — Les Marées");

    await open_page(browser, "Actualités", "Actualités");
    await wait_for(
      () => browser.execute(() => [...document.querySelectorAll("main h2")].some((h) => h.textContent.trim() === "Brouillons")),
      "the drafts",
    );
    await look(browser, "news-archive-staff");
    await click_within(browser, "article", "Saison 6 : le casting dévoilé", "Lire →");
    await wait_heading(browser, "Saison 6 : le casting dévoilé");
    await click(browser, "Publier");
    await main_has(browser, "Publier cet article pour tous les joueurs ?");
    await look(browser, "article-publish-confirmation");
    await click(browser, "Annuler");

    // A saved draft's editor offers to remove it, in its settings panel.
    await click(browser, "Modifier");
    await click(browser, "Réglages");
    await click(browser, "Supprimer le brouillon");
    // Asked at the foot of the settings panel, brought into its view at each size.
    const removal = () =>
      browser.execute(() => {
        const question = [...document.querySelectorAll("main aside p")].find(
          (p) => p.textContent.trim() === "Supprimer définitivement ce brouillon ?",
        );
        question?.parentElement?.scrollIntoView({ block: "end" });
        return question !== undefined;
      });
    await wait_for(removal, "the removal's question");
    await look(browser, "editor-remove-confirmation", { ready: removal });
  },
  { standins: true },
);

launcher_test(
  "a staff member's tour: a new article's editor with its panels, pop-ups and dialogs",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Actualités", "Actualités");
    await click(browser, "+ Nouvel article");
    const title = await browser.$('textarea[aria-label="Titre de l\'article"]').getElement();
    await title.waitForExist();
    await title.setValue("Dévoilé : le grand tournoi d'été de la saison Éclipse");
    await main_has(browser, "Modifications non enregistrées");
    await look(browser, "editor");

    await click(browser, "Réglages");
    await wait_for(
      () => browser.execute(() => document.querySelector('[aria-label="Réglages de l\'article"]') !== null),
      "the settings panel",
    );
    await look(browser, "editor-settings");
    await browser.$('[aria-label="Réglages de l\'article"] [role="switch"]').click();
    await click(browser, "Choisir une date et une heure");
    const calendar_ready = () => browser.execute(() => document.querySelector('[role="dialog"][aria-label="Calendrier"]') !== null);
    await wait_for(calendar_ready, "the calendar");
    // Opened in the large window, then the window made smaller under it: the calendar stays whole
    // inside the window, its trigger below the window's edge or not.
    await look(browser, "editor-date-picker", { ready: calendar_ready, inside: '[role="dialog"][aria-label="Calendrier"]' });
    await click(browser, "Terminé");
    await click(browser, "Aperçu");
    await click(browser, "Téléphone");
    await wait_for(() => browser.execute(() => document.querySelector('[data-preview="phone"]') !== null), "the phone preview");
    await look(browser, "editor-preview");
    await click(browser, "Fermer");

    const body = await browser.$('[aria-label="Contenu de l\'article"]').getElement();
    await body.click();
    await type(browser, "/");
    await wait_for(async () => (await slash_items(browser)) === 9, "the slash menu with every block");
    await look(browser, "editor-slash-menu", { inside: '[role="listbox"][aria-label="Blocs"]' });
    await browser.keys(["Escape"]);
    await browser.keys(["Backspace"]);

    for (const [filter, name, focus] of [
      ["bout", "Bouton", "Texte du bouton"],
      ["joue", "Joueurs", "Chercher un joueur par pseudo…"],
    ]) {
      await add_block(browser, filter);
      await dialog_open(browser, name);
      await look(browser, `editor-${name.toLowerCase()}-dialog`, { focus });
      await click_in_dialog(browser, "Annuler");
      await dialogs_closed(browser);
    }

    await type(browser, "Une soirée ouverte à tous");
    await browser.keys(["Shift", "Home"]);
    const text_tools = () => browser.execute(() => document.querySelector('[role="toolbar"][aria-label="Mise en forme"]') !== null);
    await wait_for(text_tools, "the text toolbar");
    await look(browser, "editor-text-toolbar", { ready: text_tools, inside: '[role="toolbar"][aria-label="Mise en forme"]' });
    await click(browser, "Lien (sur le texte sélectionné)");
    await dialog_open(browser, "Lien");
    await look(browser, "editor-link-dialog", { focus: "Adresse du lien" });
    await click_in_dialog(browser, "Annuler");
    await dialogs_closed(browser);
    await browser.keys(["End"]);
    await browser.keys(["Enter"]);

    await add_block(browser, "imag");
    const picture = await wait_for(
      () => browser.execute(() => /** @type {HTMLImageElement | null} */ (document.querySelector(".ProseMirror .qv-img-box img"))),
      "the picture block",
    );
    await browser.$(picture).click();
    // The selected picture is brought into view at each size, its toolbar with it.
    const block_tools = () =>
      browser.execute(() => {
        document.querySelector(".ProseMirror .qv-img-box")?.scrollIntoView({ block: "center" });
        return document.querySelector('[role="toolbar"][aria-label="Bloc sélectionné"]') !== null;
      });
    await wait_for(block_tools, "the block toolbar");
    await look(browser, "editor-block-toolbar", { ready: block_tools, inside: '[role="toolbar"][aria-label="Bloc sélectionné"]' });
    await click(browser, "Description de l'image, lue par les lecteurs d'écran");
    await dialog_open(browser, "Image");
    await look(browser, "editor-image-dialog", { focus: "Description de l'image" });
    await click_in_dialog(browser, "Annuler");
    await dialogs_closed(browser);

    await click(browser, "← Retour");
    await button(browser, "Continuer à écrire");
    await look(browser, "editor-leave-confirmation");
    await click(browser, "Quitter sans enregistrer");
    await wait_heading(browser, "Actualités");
  },
  { standins: true, env: { QUORVEL_TEST_DIALOG_ANSWERS: dialog_answers } },
);
