// The article editor through the real window against the stand-in community: a staff member
// writes a new article with every kind of block the editor adds (a heading, a list, a picture, a
// button, players), pastes Markdown, saves the draft, previews it as a phone and as the home
// card, publishes it and finds it in the news archive with all its blocks.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { launcher_test, present, repo_root, wait_for } from "./harness.mjs";
import {
  button,
  click,
  click_in_dialog,
  click_within,
  open_page,
  screenshot,
  set_window_size,
  sign_in_as,
  staff_player,
  texts,
  type,
  wait_heading,
  wait_home_loaded,
} from "./ui.mjs";

/** @import { Box, Browser } from "./types.js" */

// The editor's element, which the editor library gives a reference to the editor.
/** @typedef {HTMLElement & { editor: import("@tiptap/core").Editor }} EditorElement */

// The file dialog answers from this queue: the body's picture is one of the stand-ins' own.
const answers_folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-editor-"));
const dialog_answers = path.join(answers_folder, "answers.json");
const picture = path.join(repo_root, "desktop/tests/standins/content/images/creatif.webp");
writeFileSync(dialog_answers, JSON.stringify([[picture]]));

const title = "Soirée portes ouvertes";
const markdown = "## Après la soirée\n- un **récapitulatif**\n- le [replay](https://quorvel.fr/replay)";

/**
 * @param {Browser} browser
 * @param {string} selector
 * @param {string} text
 * @param {string} what
 */
async function wait_text(browser, selector, text, what) {
  await wait_for(
    () => browser.execute((selector, text) => document.querySelector(selector)?.textContent.includes(text) ?? false, selector, text),
    what,
  );
}

// Puts the cursor at the end of the body through the editor itself: a selection set in the page
// reaches the editor later, and typing before it does would replace the block last selected.
/** @param {Browser} browser */
async function cursor_to_end(browser) {
  await browser.execute(() => /** @type {EditorElement} */ (document.querySelector(".ProseMirror")).editor.commands.focus("end"));
  await wait_for(
    () =>
      browser.execute(() => {
        const editor = /** @type {EditorElement} */ (document.querySelector(".ProseMirror")).editor;
        const { selection, doc } = editor.state;
        return editor.isFocused && selection.empty && selection.head === doc.content.size - 1;
      }),
    "the cursor at the end of the body",
  );
}

// The slash menu's item names, or null while it is closed.
/** @param {Browser} browser */
function menu_items(browser) {
  return browser.execute(() => {
    const menu = document.querySelector('[role="listbox"][aria-label="Blocs"]');
    return menu ? [...menu.querySelectorAll('[role="option"] span:first-child')].map((item) => item.textContent.trim()) : null;
  });
}

// Opens the slash menu with a filter and runs the only item it offers.
/**
 * @param {Browser} browser
 * @param {string} filter
 * @param {string} name
 */
async function add_block(browser, filter, name) {
  await type(browser, `/${filter}`);
  await wait_for(async () => JSON.stringify(await menu_items(browser)) === JSON.stringify([name]), `the slash menu offering "${name}"`);
  await browser.keys(["Enter"]);
}

// The blocks of an article as the page shows them, under `root`.
/**
 * @param {Browser} browser
 * @param {string} root
 */
function shown_blocks(browser, root) {
  return browser.execute((root) => {
    const holder = document.querySelector(root);
    if (!holder) throw new Error(`nothing matches ${root}`);
    const fold = (/** @type {Element} */ element) => element.textContent.replace(/\s+/g, " ").trim();
    const all = (/** @type {string} */ selector) => [...holder.querySelectorAll(selector)].map(fold);
    return {
      h2: all(".qv-prose h2"),
      items: all(".qv-prose li"),
      strong: all(".qv-prose strong"),
      links: [...holder.querySelectorAll(".qv-prose a")].map((link) => link.getAttribute("href")),
      pictures: [...holder.querySelectorAll(".qv-prose figure img")].map((img) => img.getAttribute("src")),
      buttons: all("button"),
      text: fold(holder),
    };
  }, root);
}

launcher_test(
  "a staff member writes an article with every block, previews it and publishes it",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Actualités", "Actualités");
    await click(browser, "+ Nouvel article");

    const title_field = await browser.$('textarea[aria-label="Titre de l\'article"]').getElement();
    await title_field.waitForExist();
    await title_field.setValue(title);
    await wait_text(browser, '[role="status"]', "Modifications non enregistrées", "the unsaved changes");

    const body = await browser.$('[aria-label="Contenu de l\'article"]').getElement();
    await body.waitForExist();
    await body.click();
    await wait_text(browser, ".qv-editor", "Tapez « / »", "the empty body's hint");
    await button(browser, "Ajouter un bloc");

    // A section title from the slash menu, shown filtered while typing.
    await type(browser, "/");
    await wait_for(async () => (await menu_items(browser))?.length === 9, "the slash menu with every block");
    await type(browser, "titr");
    await wait_for(async () => JSON.stringify(await menu_items(browser)) === '["Titre","Sous-titre"]', "the filtered slash menu");
    await screenshot(browser, "editor-slash-menu");
    await browser.keys(["Enter"]);
    await type(browser, "Le programme");
    await browser.keys(["Enter"]);

    // A paragraph, made bold from the floating toolbar.
    await type(browser, "Une soirée ouverte à tous");
    await browser.keys(["Shift", "Home"]);
    const bold = await button(browser, "Gras (Ctrl+B)");
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="toolbar"][aria-label="Mise en forme"]') !== null),
      "the text toolbar",
    );
    await screenshot(browser, "editor-floating-toolbar");
    await bold.click();
    await wait_for(() => browser.execute(() => document.querySelector(".ProseMirror strong") !== null), "the bold text");
    await browser.keys(["End"]);
    await browser.keys(["Enter"]);

    // A bulleted list of two items; Enter twice leaves it.
    await add_block(browser, "puces", "Liste à puces");
    await type(browser, "les jeux");
    await browser.keys(["Enter"]);
    await type(browser, "la remise des prix");
    await browser.keys(["Enter"]);
    await browser.keys(["Enter"]);

    // A picture, uploaded through the file dialog.
    await add_block(browser, "imag", "Image");
    await wait_for(
      () => browser.execute(() => document.querySelector(".ProseMirror .qv-img-box img")?.getAttribute("src") ?? null),
      "the picture block",
    );

    // A button, from its dialog.
    await cursor_to_end(browser);
    await add_block(browser, "bout", "Bouton");
    await browser.$('input[aria-label="Texte du bouton"]').setValue("S'inscrire");
    await browser.$('input[aria-label="Adresse du bouton"]').setValue("quorvel.fr/inscription");
    await click(browser, "Valider");
    await wait_text(browser, ".ProseMirror", "https://quorvel.fr/inscription", "the button block");

    // Players, found by the search.
    await cursor_to_end(browser);
    await add_block(browser, "joue", "Joueurs");
    await browser.$('input[placeholder="Chercher un joueur par pseudo…"]').setValue("orv");
    await click(browser, "Orvane");
    await browser.$('input[aria-label="Texte sous le nom de Orvane"]').setValue("Animatrice");
    await click(browser, "Valider");
    await wait_text(browser, ".ProseMirror .qv-players", "Animatrice", "the players block");
    assert.ok(
      await browser.execute(() => document.querySelector(".ProseMirror")?.textContent.includes("https://quorvel.fr/inscription")),
      "the players block took the button's place",
    );

    // Markdown pasted at the end of the body.
    await cursor_to_end(browser);
    await browser.execute((markdown) => {
      const view = document.querySelector(".ProseMirror");
      if (!view) throw new Error("the page shows no editor");
      const data = new DataTransfer();
      data.setData("text/plain", markdown);
      let event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
      if (!event.clipboardData) {
        event = /** @type {ClipboardEvent} */ (new Event("paste", { bubbles: true, cancelable: true }));
        Object.defineProperty(event, "clipboardData", { value: data });
      }
      view.dispatchEvent(event);
    }, markdown);
    await wait_text(browser, ".ProseMirror h2:last-of-type", "Après la soirée", "the pasted Markdown");

    // The draft is saved; the previews show the current body.
    await click(browser, "Enregistrer le brouillon");
    await wait_text(browser, '[role="status"]', "Enregistré", "the saved draft");
    await click(browser, "Aperçu");
    await click(browser, "Téléphone");
    await wait_for(() => browser.execute(() => document.querySelector('[data-preview="phone"] .qv-prose') !== null), "the phone preview");
    const phone = await shown_blocks(browser, '[data-preview="phone"]');
    assert.deepEqual(phone.h2, ["Le programme", "Après la soirée"]);
    assert.deepEqual(phone.items, ["les jeux", "la remise des prix", "un récapitulatif", "le replay"]);
    await screenshot(browser, "editor-phone-preview");
    // The sidebar has an "Accueil" of its own.
    await click_within(browser, '[aria-label="Aperçu de l\'article"]', "Téléphone", "Accueil");
    await wait_text(browser, '[aria-label="Aperçu de l\'article"]', "Carte de l'actualité", "the home card preview");
    const card = await browser.execute(() => {
      const panel = document.querySelector('[aria-label="Aperçu de l\'article"] article');
      if (!panel) throw new Error("the preview shows no card");
      return { title: panel.querySelector("h3")?.textContent.trim(), text: panel.querySelector("p.line-clamp-3")?.textContent.trim() };
    });
    assert.deepEqual(card, { title, text: "Une soirée ouverte à tous" });
    await screenshot(browser, "editor-card-preview");

    // Publishing opens the article's page, with every block.
    await click(browser, "Publier");
    await wait_heading(browser, title);
    await click(browser, "← Retour");
    await wait_heading(browser, "Actualités");
    await click_within(browser, "article", title, "Lire →");
    await wait_heading(browser, title);
    // The editor's own article columns may still be leaving: looked at once the article page's is
    // the only one and shows every block.
    const article = await wait_for(async () => {
      const alone = await browser.execute(() => document.querySelectorAll(".qv-article").length === 1);
      const shown = alone && (await shown_blocks(browser, ".qv-article"));
      return shown && shown.items.length >= 4 && shown.buttons.includes("S'inscrire") && shown.text.includes("Animatrice") ? shown : null;
    }, "the published article's blocks");
    assert.deepEqual(article.h2, ["Le programme", "Après la soirée"]);
    assert.deepEqual(article.items, ["les jeux", "la remise des prix", "un récapitulatif", "le replay"]);
    assert.deepEqual(article.strong, ["Une soirée ouverte à tous", "récapitulatif"]);
    assert.deepEqual(article.links, ["https://quorvel.fr/replay"]);
    assert.equal(article.pictures.length, 1);
    assert.match(article.pictures[0] ?? "", /^https:\/\/127\.0\.0\.1:\d+\/content\/images\/article-\d+\.webp$/);
    assert.ok(article.text.includes("Orvane"), article.text);
    assert.ok(!(await texts(browser, "span")).includes("Brouillon"), "the article is still a draft");
  },
  { standins: true, env: { QUORVEL_TEST_DIALOG_ANSWERS: dialog_answers } },
);

// The box of what `selector` finds, in window pixels, with the window's and the main area's.
/**
 * @param {Browser} browser
 * @param {string} selector
 */
function boxes(browser, selector) {
  return browser.execute((selector) => {
    const plain = (/** @type {DOMRect} */ rect) => ({ left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom });
    const found = document.querySelector(selector);
    const main = document.querySelector("main");
    if (!main) throw new Error("the page has no main area");
    return {
      box: found ? plain(found.getBoundingClientRect()) : null,
      main: plain(main.getBoundingClientRect()),
      window: { left: 0, right: window.innerWidth, top: 0, bottom: window.innerHeight },
    };
  }, selector);
}

// The boxes once what `selector` finds is shown.
/**
 * @param {Browser} browser
 * @param {string} selector
 * @param {string} what
 */
async function shown_boxes(browser, selector, what) {
  return wait_for(async () => {
    const seen = await boxes(browser, selector);
    return seen.box && { ...seen, box: seen.box };
  }, what);
}

/**
 * @param {Box | null} inner
 * @param {Box} outer
 * @param {string} what
 */
function assert_inside(inner, outer, what) {
  assert.ok(inner, `${what} is shown`);
  const slack = 0.5;
  assert.ok(
    inner.left >= outer.left - slack &&
      inner.right <= outer.right + slack &&
      inner.top >= outer.top - slack &&
      inner.bottom <= outer.bottom + slack,
    `${what} ${JSON.stringify(inner)} lies inside ${JSON.stringify(outer)}`,
  );
}

// What the title field shows: its font size, its lines, whether a line is hidden, and where the
// ink of accented capitals and of a cedilla stands against the field's top and bottom edges.
/** @param {Browser} browser */
function title_field(browser) {
  return browser.execute(() => {
    const field = document.querySelector('textarea[aria-label="Titre de l\'article"]');
    const header = field?.closest("header");
    if (!field || !header) throw new Error("the page shows no title field in its cover");
    const style = getComputedStyle(field);
    const size = parseFloat(style.fontSize);
    const line = style.lineHeight === "normal" ? size * 1.2 : parseFloat(style.lineHeight);
    const top = parseFloat(style.paddingTop);
    const lines = Math.round((field.scrollHeight - top - parseFloat(style.paddingBottom)) / line);
    const context = document.createElement("canvas").getContext("2d");
    if (!context) throw new Error("the page draws on no canvas");
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const ink = context.measureText("ÉÈÊÇ");
    // A line box centres the font's ascent and descent in the line height.
    const first_baseline = top + (line - ink.fontBoundingBoxAscent - ink.fontBoundingBoxDescent) / 2 + ink.fontBoundingBoxAscent;
    return {
      size,
      root: parseFloat(getComputedStyle(document.documentElement).fontSize),
      lines,
      hidden: field.scrollHeight - field.clientHeight,
      ink_top: first_baseline - ink.actualBoundingBoxAscent,
      ink_bottom: first_baseline + (lines - 1) * line + ink.actualBoundingBoxDescent,
      height: field.clientHeight,
      // Nothing around the field clips it: the cover's box holds it whole, and the cover's
      // buttons stand clear of it.
      in_header: (() => {
        const box = field.getBoundingClientRect();
        const bounds = header.getBoundingClientRect();
        const clear = [...header.querySelectorAll("button")].every((button) => {
          const other = button.getBoundingClientRect();
          return other.bottom <= box.top || other.top >= box.bottom || other.right <= box.left || other.left >= box.right;
        });
        return clear && box.top >= bounds.top && box.bottom <= bounds.bottom;
      })(),
    };
  });
}

// The element drawn at the middle of the button named `name` is that button, or inside it.
/**
 * @param {Browser} browser
 * @param {string} name
 */
function reachable(browser, name) {
  return browser.execute((name) => {
    const target = [...document.querySelectorAll("button")].find(
      (b) => b.getAttribute("aria-label") === name || (!b.hasAttribute("aria-label") && b.textContent.trim() === name),
    );
    if (!target) return `no button "${name}"`;
    const box = target.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return target.contains(hit) ? true : `"${name}" is under ${hit?.outerHTML.slice(0, 160)}`;
  }, name);
}

// The top bar: its buttons on one row, the bar opaque and inside the main area.
/** @param {Browser} browser */
function top_bar(browser) {
  return browser.execute(() => {
    const back = [...document.querySelectorAll("main button")].find((b) => b.textContent.trim() === "← Retour");
    const bar = back?.closest(".sticky");
    const main_area = document.querySelector("main");
    if (!bar || !main_area) throw new Error("the page shows no top bar in its main area");
    const buttons = [...bar.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
    const main = main_area.getBoundingClientRect();
    return {
      rows: new Set(buttons.map((b) => Math.round(b.top + b.height / 2))).size,
      height: bar.getBoundingClientRect().height,
      button_height: Math.max(...buttons.map((b) => b.height)),
      inside: buttons.every((b) => b.left >= main.left && b.right <= main.right),
      background: getComputedStyle(bar).backgroundColor,
    };
  });
}

/**
 * @param {Browser} browser
 * @param {string} what
 */
async function assert_one_row(browser, what) {
  const bar = await top_bar(browser);
  assert.equal(bar.rows, 1, `${what}: ${JSON.stringify(bar)}`);
  assert.ok(bar.height < 2 * bar.button_height, `${what}: ${JSON.stringify(bar)}`);
  assert.ok(bar.inside, `${what}: every button of the bar is inside the main area`);
  assert.match(bar.background, /^rgb\(/, `${what}: the bar is opaque`);
}

// The focused element: inside an open dialog, and its accessible name.
/** @param {Browser} browser */
function focus_in_dialog(browser) {
  return browser.execute(() => {
    const focused = document.activeElement;
    return { in_dialog: focused?.closest('[role="dialog"]') !== null, name: focused?.getAttribute("aria-label") ?? null };
  });
}

// Text longer than one line beside a side panel, with accented capitals once shown in capitals.
const long_title = "Dévoilé : le grand tournoi d'été de la saison Éclipse";

for (const [width, height] of [
  [900, 560],
  [1100, 700],
  [1600, 1000],
]) {
  const size = `${width}x${height}`;
  const answers = path.join(answers_folder, `answers-${size}.json`);
  writeFileSync(answers, JSON.stringify([[picture]]));

  launcher_test(
    `the editor at ${width} by ${height}: its bar on one row, its pop-ups, dialogs and title in full view`,
    async (launcher) => {
      const { browser } = launcher;
      await sign_in_as(launcher, staff_player);
      await set_window_size(browser, width, height);
      await open_page(browser, "Actualités", "Actualités");
      await click(browser, "+ Nouvel article");

      // The title: its accented capitals whole, and every line of it shown, beside a side panel too.
      const title_area = await browser.$('textarea[aria-label="Titre de l\'article"]').getElement();
      await title_area.waitForExist();
      await title_area.setValue(long_title);
      await wait_text(browser, '[role="status"]', "Modifications non enregistrées", "the unsaved changes");
      await assert_one_row(browser, "with unsaved changes");
      for (const panel of [null, "Réglages"]) {
        if (panel) await click(browser, panel);
        const seen = await wait_for(async () => {
          const field = await title_field(browser);
          return field.hidden <= 0 && field.in_header ? field : null;
        }, `the whole title, panel ${panel}`);
        assert.ok(
          seen.ink_top >= 0 && seen.ink_bottom <= seen.height,
          `the accents and cedillas inside the field: ${JSON.stringify(seen)}`,
        );
        assert.ok(seen.size >= 1.5 * seen.root - 0.5, `the title no smaller than its least size: ${JSON.stringify(seen)}`);
      }
      const settings = await title_field(browser);
      if (width < 1600) assert.ok(settings.lines >= 2, `the title wraps beside the panel: ${JSON.stringify(settings)}`);

      // The settings panel: its "Fermer" under nothing, even with the page scrolled; the date
      // picker's calendar inside the window, its "Terminé" reachable.
      assert.equal(await reachable(browser, "Fermer"), true);
      await browser.execute(() => {
        const main = document.querySelector("main");
        if (!main) throw new Error("the page has no main area");
        main.scrollTo(0, 1e6);
      });
      assert.equal(await reachable(browser, "Fermer"), true, "with the page scrolled to its end");
      await assert_one_row(browser, "beside the settings panel");
      await screenshot(browser, `editor-settings-${size}`);
      await browser.$('[aria-label="Réglages de l\'article"] [role="switch"]').click();
      await browser.execute(() => {
        const panel = document.querySelector('[aria-label="Réglages de l\'article"]');
        if (!panel) throw new Error("the page shows no settings panel");
        panel.scrollTo(0, panel.scrollHeight);
      });
      await click(browser, "Choisir une date et une heure");
      const calendar = await shown_boxes(browser, '[role="dialog"][aria-label="Calendrier"]', "the calendar");
      assert_inside(calendar.box, calendar.window, "the calendar");
      await browser.execute(() => {
        const shown = document.querySelector('[role="dialog"][aria-label="Calendrier"]');
        if (!shown) throw new Error("the calendar is not shown");
        shown.scrollTo(0, shown.scrollHeight);
      });
      assert.equal(await reachable(browser, "Terminé"), true);
      await screenshot(browser, `editor-calendar-${size}`);
      await click(browser, "Terminé");

      // The preview panel beside the article, its "Fermer" under nothing either.
      await click(browser, "Aperçu");
      await click(browser, "Téléphone");
      await wait_for(() => browser.execute(() => document.querySelector('[data-preview="phone"]') !== null), "the phone preview");
      assert.equal(await reachable(browser, "Fermer"), true, "beside the preview");
      const phone = await boxes(browser, '[data-preview="phone"]');
      const preview = await boxes(browser, '[aria-label="Aperçu de l\'article"]');
      assert.ok(
        phone.box && preview.box && phone.box.left >= preview.box.left && phone.box.right <= preview.box.right,
        "the phone frame inside its panel",
      );
      await screenshot(browser, `editor-preview-${size}`);
      await click(browser, "Fermer");
      await assert_one_row(browser, "without a panel");
      await screenshot(browser, `editor-bar-${size}`);

      // The slash menu near the window's bottom, then at its middle where neither side holds it
      // whole at the smallest size: every item inside the window as the keys walk it.
      const body = await browser.$('[aria-label="Contenu de l\'article"]').getElement();
      await body.click();
      const cursor = () =>
        browser.execute(() => {
          const editor = /** @type {EditorElement} */ (document.querySelector(".ProseMirror")).editor;
          const { bottom } = editor.view.coordsAtPos(editor.state.selection.from);
          const main = document.querySelector("main");
          if (!main) throw new Error("the page has no main area");
          return { bottom, scrolled: main.scrollTop };
        });
      for (const where of ["bottom", "middle"]) {
        await wait_for(async () => {
          const { bottom, scrolled } = await cursor();
          const low = where === "bottom" ? bottom > height - 100 : scrolled > height / 2;
          if (!low) await browser.keys(["Enter"]);
          return low;
        }, `the cursor low enough for the menu at the ${where}`);
        if (where === "middle") {
          await wait_for(async () => {
            const high = (await cursor()).bottom < height / 2 + 20;
            if (!high) await browser.keys(["ArrowUp"]);
            return high;
          }, "the cursor at the window's middle");
        }
        await type(browser, "/");
        await wait_for(async () => (await menu_items(browser))?.length === 9, "the slash menu with every block");
        const menu = await boxes(browser, '[role="listbox"][aria-label="Blocs"]');
        assert_inside(menu.box, menu.window, `the slash menu at the ${where}`);
        if (where === "middle" && height < 600) {
          assert.ok(
            await browser.execute(() => {
              const shown = document.querySelector('[role="listbox"][aria-label="Blocs"]');
              return shown !== null && shown.scrollHeight > shown.clientHeight;
            }),
            "the menu scrolls inside itself",
          );
        }
        for (let step = 0; step < 9; step++) {
          const seen = await browser.execute(() => {
            const shown = document.querySelector('[role="listbox"][aria-label="Blocs"]');
            const item = shown?.querySelector('[aria-selected="true"]');
            if (!shown || !item) throw new Error("the slash menu highlights no item");
            const plain = (/** @type {DOMRect} */ rect) => ({ left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom });
            return { menu: plain(shown.getBoundingClientRect()), item: plain(item.getBoundingClientRect()), name: item.textContent.trim() };
          });
          assert_inside(seen.item, seen.menu, `the highlighted item ${seen.name} at the ${where}`);
          if (step === 0) await screenshot(browser, `editor-slash-menu-${where}-${size}`);
          await browser.keys(["ArrowDown"]);
        }
        await browser.keys(["Escape"]);
        await browser.keys(["Backspace"]);
      }

      // The dialogs that the menu opens, from the keyboard or the mouse, take the focus: typed
      // text goes to their first field, none to the body.
      for (const [filter, name, field, typed] of [
        ["bout", "Bouton", "Texte du bouton", "Inscription"],
        ["joue", "Joueurs", "Chercher un joueur par pseudo…", "orv"],
      ]) {
        for (const how of ["Enter", "click"]) {
          if (how === "Enter") {
            await add_block(browser, filter, name);
          } else {
            await type(browser, `/${filter}`);
            await wait_for(
              async () => JSON.stringify(await menu_items(browser)) === JSON.stringify([name]),
              `the slash menu offering "${name}"`,
            );
            const item = await browser.execute(
              () => /** @type {HTMLElement | null} */ (document.querySelector('[role="listbox"][aria-label="Blocs"] [role="option"]')),
            );
            await browser.$(present(item, "the slash menu's item")).click();
          }
          const focus = await wait_for(async () => {
            const seen = await focus_in_dialog(browser);
            return seen.in_dialog && seen;
          }, `the focus in the dialog "${name}" opened with ${how}`);
          assert.deepEqual(focus, { in_dialog: true, name: field });
          await type(browser, typed);
          assert.equal(await browser.$(`input[aria-label="${field}"]`).getValue(), typed);
          if (how === "Enter") await screenshot(browser, `editor-dialog-${name}-${size}`);
          await click_in_dialog(browser, "Annuler");
          await wait_for(() => browser.execute(() => document.querySelector('[role="dialog"]') === null), "the dialog to close");
        }
      }
      assert.equal(
        await browser.execute(() => document.querySelector(".ProseMirror")?.textContent.trim()),
        "",
        "nothing typed went to the body",
      );

      // The "+" button and the text toolbar stay inside the main area.
      const plus = await shown_boxes(browser, 'button[aria-label="Ajouter un bloc"]', "the + button");
      assert.ok(
        plus.box.left >= plus.main.left && plus.box.right <= plus.main.right,
        `the "+" button ${JSON.stringify(plus)} beside the sidebar`,
      );
      await type(browser, "Une soirée ouverte à tous");
      await browser.keys(["Shift", "Home"]);
      const text_tools = await shown_boxes(browser, '[role="toolbar"][aria-label="Mise en forme"]', "the text toolbar");
      assert_inside(text_tools.box, text_tools.main, "the text toolbar");
      await browser.keys(["End"]);
      await browser.keys(["Enter"]);

      // The picture's toolbar: one line per label, inside the main area.
      await add_block(browser, "imag", "Image");
      const picture_box = await wait_for(
        () => browser.execute(() => /** @type {HTMLImageElement | null} */ (document.querySelector(".ProseMirror .qv-img-box img"))),
        "the picture block",
      );
      await browser.$(picture_box).click();
      const block_tools = await shown_boxes(browser, '[role="toolbar"][aria-label="Bloc sélectionné"]', "the block toolbar");
      assert_inside(block_tools.box, block_tools.main, "the block toolbar");
      const wrapped = await browser.execute(() =>
        [...document.querySelectorAll('[role="toolbar"][aria-label="Bloc sélectionné"] button')]
          .filter((b) => {
            const range = document.createRange();
            range.selectNodeContents(b);
            return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1;
          })
          .map((b) => b.textContent.trim()),
      );
      assert.deepEqual(wrapped, [], "labels on one line");
      await screenshot(browser, `editor-block-toolbar-${size}`);

      // Leaving asks on the same single row.
      await click(browser, "← Retour");
      await button(browser, "Continuer à écrire");
      await assert_one_row(browser, "asking before leaving");
      await screenshot(browser, `editor-leave-${size}`);
    },
    { standins: true, env: { QUORVEL_TEST_DIALOG_ANSWERS: answers } },
  );
}

/**
 * The applications chips that `selector` finds, as read.
 * @param {Browser} browser
 * @param {string} selector
 * @returns {Promise<string[]>}
 */
function chips(browser, selector) {
  return browser.execute(
    (selector) =>
      [...document.querySelectorAll(selector)]
        .flatMap((root) => [...root.querySelectorAll("p")])
        .map((line) => line.textContent.replace(/\s+/g, " ").trim())
        .filter((line) => line.startsWith("Candidatures")),
    selector,
  );
}

/**
 * The applications chips of the article cards whose title is `title`, on the page shown.
 * @param {Browser} browser
 * @param {string} title
 * @returns {Promise<string[]>}
 */
function card_chips(browser, title) {
  return browser.execute((title) => {
    const cards = [...document.querySelectorAll("main article")].filter((card) => card.querySelector("h3")?.textContent.trim() === title);
    return cards
      .flatMap((card) => [...card.querySelectorAll("p")])
      .map((line) => line.textContent.replace(/\s+/g, " ").trim())
      .filter((line) => line.startsWith("Candidatures"));
  }, title);
}

// The year of the next first of June, as the calendar reaches it from the current month.
function next_june() {
  const now = new Date();
  return now.getMonth() < 5 ? now.getFullYear() : now.getFullYear() + 1;
}

// In the editor's open settings: turns the card's applications on and picks the first of June of
// `year` as their deadline, at the picker's default time.
/**
 * @param {Browser} browser
 * @param {number} year
 */
async function pick_june_deadline(browser, year) {
  await browser.$('[aria-label="Réglages de l\'article"] [role="switch"]').click();
  await click(browser, "Choisir une date et une heure");
  const first_of_june = `1 juin ${year}`;
  await wait_for(async () => {
    if (await browser.execute((name) => document.querySelector(`button[aria-label="${name}"]`) !== null, first_of_june)) return true;
    await click(browser, "Mois suivant");
    return false;
  }, "the calendar's June");
  await click(browser, first_of_june);
  await click(browser, "Terminé");
  await wait_for(
    () => browser.execute(() => document.querySelector('[aria-label="Réglages de l\'article"]')?.textContent.includes("à 20 h 00")),
    "the picked deadline",
  );
}

launcher_test(
  "a deadline picked with its time shows as its day on the editor's cards, the home and the news",
  async (launcher) => {
    const { browser } = launcher;
    const year = next_june();
    const deadline = `${year}-06-01T20:00`;
    const chip = "Candidatures ouvertes jusqu'au 1er juin";
    // The home feed carries that deadline on its hero and on a card.
    const feed = /** @type {{ items: { applications?: { open: boolean, deadline: string } }[] }} */ (
      JSON.parse(readFileSync(path.join(repo_root, "desktop/tests/standins/content/feed.json"), "utf8"))
    );
    feed.items[0].applications = { open: true, deadline };
    feed.items[1].applications = { open: true, deadline: `${year}-06-01T20:00:00+02:00` };
    await launcher.set_community_reply("/feed", feed);

    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Actualités", "Actualités");
    await click(browser, "+ Nouvel article");
    const title_field = browser.$('textarea[aria-label="Titre de l\'article"]');
    await title_field.waitForExist();
    await title_field.setValue("Candidatures de l'été");

    // The deadline from the date picker: the first of June at the default time.
    await click(browser, "Réglages");
    await pick_june_deadline(browser, year);
    assert.deepEqual(await chips(browser, '[aria-label="Réglages de l\'article"] article'), [chip]);
    await click(browser, "Enregistrer le brouillon");
    await wait_text(browser, '[role="status"]', "Enregistré", "the saved draft");

    // The settings open again, and the preview shows the card.
    await click(browser, "Réglages");
    await wait_for(
      () => browser.execute(() => document.querySelector('[aria-label="Réglages de l\'article"]') === null),
      "the closed settings",
    );
    await click(browser, "Réglages");
    await wait_for(async () => (await chips(browser, '[aria-label="Réglages de l\'article"] article')).length === 1, "the settings again");
    assert.deepEqual(await chips(browser, '[aria-label="Réglages de l\'article"] article'), [chip]);
    await click(browser, "Aperçu");
    await click_within(browser, '[aria-label="Aperçu de l\'article"]', "Téléphone", "Accueil");
    await wait_text(browser, '[aria-label="Aperçu de l\'article"]', "Carte de l'actualité", "the home card preview");
    assert.deepEqual(await chips(browser, '[aria-label="Aperçu de l\'article"] article'), [chip]);
    await screenshot(browser, "editor-deadline-card-preview");

    // Published, then opened again in the editor: its settings read the saved deadline.
    await click(browser, "Publier");
    await wait_heading(browser, "Candidatures de l'été");
    await click(browser, "Modifier");
    await button(browser, "Réglages");
    await click(browser, "Réglages");
    await wait_for(
      async () => (await chips(browser, '[aria-label="Réglages de l\'article"] article')).length === 1,
      "the reopened settings",
    );
    assert.deepEqual(await chips(browser, '[aria-label="Réglages de l\'article"] article'), [chip]);
    await click(browser, "← Retour");

    // The news and the home show it as the community serves it.
    await open_page(browser, "Actualités", "Actualités");
    await wait_for(async () => (await card_chips(browser, "Candidatures de l'été")).length > 0, "the article's card in the news");
    assert.deepEqual(await card_chips(browser, "Candidatures de l'été"), [chip]);
    await browser.execute((title) => {
      const card = [...document.querySelectorAll("main article")].find((shown) => shown.querySelector("h3")?.textContent.trim() === title);
      if (!card) throw new Error(`no card "${title}"`);
      card.scrollIntoView({ block: "center" });
    }, "Candidatures de l'été");
    await screenshot(browser, "news-deadline-card");
    await click(browser, "Accueil");
    await wait_home_loaded(browser);
    // Another card's applications are closed.
    assert.deepEqual(await chips(browser, "main"), [chip, chip, "Candidatures fermées"]);
    await screenshot(browser, "home-deadline-cards");
    assert.deepEqual(await launcher.console_errors(), []);
  },
  { standins: true },
);

launcher_test(
  "a draft saved with a deadline shows its applications chip in the news archive's drafts",
  async (launcher) => {
    const { browser } = launcher;
    const draft_title = "Candidatures pour l'équipe d'été";
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Actualités", "Actualités");
    await click(browser, "+ Nouvel article");
    const title_field = browser.$('textarea[aria-label="Titre de l\'article"]');
    await title_field.waitForExist();
    await title_field.setValue(draft_title);
    await click(browser, "Réglages");
    await pick_june_deadline(browser, next_june());
    await click(browser, "Enregistrer le brouillon");
    await wait_text(browser, '[role="status"]', "Enregistré", "the saved draft");
    // Left, the editor shows the saved draft's page; the archive lists it with the others.
    await click(browser, "← Retour");
    await wait_heading(browser, draft_title);
    await open_page(browser, "Actualités", "Actualités");

    // The draft stands under "Brouillons", with its chip, as the community lists it.
    const drafts = () =>
      browser.execute(() => {
        const heading = [...document.querySelectorAll("main h2")].find((h) => h.textContent.trim() === "Brouillons");
        const published = [...document.querySelectorAll("main h2")].find((h) => h.textContent.trim() === "Publiés");
        if (!heading || !published) return [];
        return [...document.querySelectorAll("main article")]
          .filter((card) => heading.compareDocumentPosition(card) & Node.DOCUMENT_POSITION_FOLLOWING)
          .filter((card) => published.compareDocumentPosition(card) & Node.DOCUMENT_POSITION_PRECEDING)
          .map((card) => card.querySelector("h3")?.textContent.trim());
      });
    await wait_for(async () => (await drafts()).includes(draft_title), "the new draft among the drafts");
    assert.deepEqual(await card_chips(browser, draft_title), ["Candidatures ouvertes jusqu'au 1er juin"]);
    await browser.execute((title) => {
      const card = [...document.querySelectorAll("main article")].find((shown) => shown.querySelector("h3")?.textContent.trim() === title);
      card?.scrollIntoView({ block: "center" });
    }, draft_title);
    await screenshot(browser, "news-draft-deadline-card");
    assert.deepEqual(await launcher.console_errors(), []);
  },
  { standins: true },
);
