// The launcher with the keyboard alone, at the smallest window: a host signs in, leaves the
// welcome dialog, opens every page from the sidebar (and the web panel in the browser), the
// settings from the play block, installs the game and presses "Jouer"; the game's line then shows
// on the Logs page.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, wait_for } from "./harness.mjs";
import { host_player, keyboard_focus, set_window_size, tab_to, wait_heading, wait_signed_in } from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-keyboard-"));
after(() => rmSync(folder, { recursive: true, force: true }));
const script = path.join(folder, "script");
writeFileSync(script, "out [main/INFO]: Partie lancée au clavier\n");

// The play button's text (just before the settings button), while it is enabled.
const play_text = (/** @type {Browser} */ browser) =>
  browser.execute(() => {
    const buttons = [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll("aside button"))];
    const play = buttons[buttons.findIndex((b) => b.getAttribute("aria-label") === "Paramètres") - 1];
    return play && !play.disabled ? play.textContent.trim() : null;
  });

// Whether the focus fell back to the page's body, as when the focused button was disabled: Tab
// then starts again from the top of the page.
const focus_lost = (/** @type {Browser} */ browser) => browser.execute(() => document.activeElement === document.body);

const current_entry = (/** @type {Browser} */ browser) =>
  browser.execute(() => document.querySelector('aside nav [aria-current="page"]')?.textContent.trim() ?? null);

launcher_test(
  "a host signs in, reaches every page and plays with the keyboard alone",
  async (launcher) => {
    const { browser } = launcher;
    await set_window_size(browser, 900, 560);
    await wait_heading(browser, "Connexion");
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await tab_to(browser, "Se connecter avec Microsoft");
    await browser.keys(["Enter"]);
    await wait_signed_in(browser, host_player.name);

    // The welcome dialog holds the keyboard; Enter on its button leaves it.
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="dialog"]')?.textContent.includes("Aucun launcher détecté.")),
      "the welcome dialog's search for other launchers to end",
    );
    assert.equal((await keyboard_focus(browser)).in_dialog, true);
    await tab_to(browser, "C'est parti !");
    await browser.keys(["Enter"]);
    await wait_for(async () => !(await browser.execute(() => document.querySelector('[role="dialog"]'))), "the dialog to close");

    /** @type {[string, string | null][]} */
    const pages = [
      ["Actualités", "Actualités"],
      ["Saisons", "Saisons"],
      ["Mon parcours", "Mon parcours"],
      ["Logs", "Logs"],
      ["Administration", "Administration"],
      ["Accueil", null],
    ];
    for (const [entry, title] of pages) {
      await tab_to(browser, entry, { backwards: entry === "Accueil" });
      await browser.keys(["Enter"]);
      await wait_for(async () => (await current_entry(browser)) === entry, `the page "${entry}"`);
      if (title) await wait_heading(browser, title);
    }
    const opens = launcher.browser_opens();
    await tab_to(browser, "Panel (s'ouvre dans le navigateur)");
    await browser.keys(["Enter"]);
    await wait_for(() => launcher.browser_opens() > opens, "the web panel in the browser");
    assert.equal(await current_entry(browser), "Accueil");

    await tab_to(browser, "Paramètres");
    await browser.keys(["Enter"]);
    await wait_heading(browser, "Paramètres");

    await wait_for(async () => (await play_text(browser)) === "Installer", "the install button");
    await tab_to(browser, "Installer", { backwards: true });
    await browser.keys(["Enter"]);
    await wait_for(async () => (await play_text(browser)) === "Jouer", "the game to be installed", 120_000);
    await tab_to(browser, "Jouer", { backwards: !(await focus_lost(browser)) });
    await browser.keys(["Enter"]);
    await wait_for(async () => (await play_text(browser)) === null, "the game to start");
    await tab_to(browser, "Logs", { backwards: !(await focus_lost(browser)) });
    await browser.keys(["Enter"]);
    await wait_heading(browser, "Logs");
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="log"]')?.textContent.includes("Partie lancée au clavier")),
      "the game's line on the Logs page",
    );
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: script } },
);
