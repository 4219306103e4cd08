// The article editor through the real window against the stand-in community: a staff member
// writes a new article with every kind of block the editor adds (a heading, a list, a picture, a
// button, players), pastes Markdown, saves the draft, previews it as a phone and as the home
// card, publishes it and finds it in the news archive with all its blocks.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { launcher_test, repo_root, wait_for } from "./harness.mjs";
import { button, click, click_within, open_page, screenshot, sign_in_as, staff_player, texts, wait_heading } from "./ui.mjs";

// The file dialog answers from this queue: the body's picture is one of the stand-ins' own.
const answers_folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-editor-"));
const dialog_answers = path.join(answers_folder, "answers.json");
const picture = path.join(repo_root, "desktop/tests/standins/content/images/creatif.webp");
writeFileSync(dialog_answers, JSON.stringify([[picture]]));

const title = "Soirée portes ouvertes";
const markdown = "## Après la soirée\n- un **récapitulatif**\n- le [replay](https://quorvel.fr/replay)";

// Types into the focused element, as a keyboard does, one key at a time: a doubled letter sent
// in one sequence reaches the page once.
async function type(browser, text) {
  for (const key of text) await browser.keys(key);
}

async function wait_text(browser, selector, text, what) {
  await wait_for(
    () => browser.execute((selector, text) => document.querySelector(selector)?.textContent.includes(text) ?? false, selector, text),
    what,
  );
}

// Puts the cursor at the end of the body through the editor itself: a selection set in the page
// reaches the editor later, and typing before it does would replace the block last selected.
async function cursor_to_end(browser) {
  await browser.execute(() => document.querySelector(".ProseMirror").editor.commands.focus("end"));
  await wait_for(
    () =>
      browser.execute(() => {
        const editor = document.querySelector(".ProseMirror").editor;
        const { selection, doc } = editor.state;
        return editor.isFocused && selection.empty && selection.head === doc.content.size - 1;
      }),
    "the cursor at the end of the body",
  );
}

// The slash menu's item names, or null while it is closed.
function menu_items(browser) {
  return browser.execute(() => {
    const menu = document.querySelector('[role="listbox"][aria-label="Blocs"]');
    return menu ? [...menu.querySelectorAll('[role="option"] span:first-child')].map((item) => item.textContent.trim()) : null;
  });
}

// Opens the slash menu with a filter and runs the only item it offers.
async function add_block(browser, filter, name) {
  await type(browser, `/${filter}`);
  await wait_for(async () => JSON.stringify(await menu_items(browser)) === JSON.stringify([name]), `the slash menu offering "${name}"`);
  await browser.keys(["Enter"]);
}

// The blocks of an article as the page shows them, under `root`.
function shown_blocks(browser, root) {
  return browser.execute((root) => {
    const holder = document.querySelector(root);
    const fold = (element) => element?.textContent.replace(/\s+/g, " ").trim() ?? null;
    const all = (selector) => [...holder.querySelectorAll(selector)].map(fold);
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

    const title_field = await browser.$('textarea[aria-label="Titre de l\'article"]');
    await title_field.waitForExist();
    await title_field.setValue(title);
    await wait_text(browser, '[role="status"]', "Modifications non enregistrées", "the unsaved changes");

    const body = await browser.$('[aria-label="Contenu de l\'article"]');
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
    await wait_for(() => browser.execute(() => document.querySelector('[role="toolbar"][aria-label="Mise en forme"]') !== null), "the text toolbar");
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
    await wait_for(() => browser.execute(() => document.querySelector(".ProseMirror .qv-img-box img")?.getAttribute("src") ?? null), "the picture block");

    // A button, from its dialog.
    await cursor_to_end(browser);
    await add_block(browser, "bout", "Bouton");
    await (await browser.$('input[aria-label="Texte du bouton"]')).setValue("S'inscrire");
    await (await browser.$('input[aria-label="Adresse du bouton"]')).setValue("quorvel.fr/inscription");
    await click(browser, "Valider");
    await wait_text(browser, ".ProseMirror", "https://quorvel.fr/inscription", "the button block");

    // Players, found by the search.
    await cursor_to_end(browser);
    await add_block(browser, "joue", "Joueurs");
    await (await browser.$('input[placeholder="Chercher un joueur par pseudo…"]')).setValue("orv");
    await click(browser, "Orvane");
    await (await browser.$('input[aria-label="Texte sous le nom de Orvane"]')).setValue("Animatrice");
    await click(browser, "Valider");
    await wait_text(browser, ".ProseMirror .qv-players", "Animatrice", "the players block");
    assert.ok(
      await browser.execute(() => document.querySelector(".ProseMirror").textContent.includes("https://quorvel.fr/inscription")),
      "the players block took the button's place",
    );

    // Markdown pasted at the end of the body.
    await cursor_to_end(browser);
    await browser.execute((markdown) => {
      const view = document.querySelector(".ProseMirror");
      const data = new DataTransfer();
      data.setData("text/plain", markdown);
      let event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
      if (!event.clipboardData) {
        event = new Event("paste", { bubbles: true, cancelable: true });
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
      return { title: panel.querySelector("h3").textContent.trim(), text: panel.querySelector("p.line-clamp-3")?.textContent.trim() };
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
    assert.match(article.pictures[0], /^https:\/\/127\.0\.0\.1:\d+\/content\/images\/article-\d+\.webp$/);
    assert.ok(article.text.includes("Orvane"), article.text);
    assert.ok(!(await texts(browser, "span")).includes("Brouillon"), "the article is still a draft");
  },
  { standins: true, env: { QUORVEL_TEST_DIALOG_ANSWERS: dialog_answers } },
);
