// The launcher with the keyboard alone, at the smallest window: a host signs in, leaves the
// welcome dialog, opens every page from the sidebar (and the web panel in the browser), the
// settings from the play block, installs the game and presses "Jouer"; the game's line then shows
// on the Logs page. Escape on the welcome and crash dialogs leaves the focus on the page, and the
// account card's menu opens, moves and closes from the keyboard as a menu button does.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, wait_for } from "./harness.mjs";
import { write_jar } from "./jar.mjs";
import {
  WINDOW_SIZES,
  click,
  drop_on_window,
  host_player,
  install_game,
  keyboard_focus,
  open_page,
  screenshot,
  set_window_size,
  sign_in,
  staff_player,
  tab_to,
  toggle_account_menu,
  wait_heading,
  wait_signed_in,
} from "./ui.mjs";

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
    // A page opened takes the focus: the sidebar lies before it, Shift+Tab away.
    for (const [entry, title] of pages) {
      await tab_to(browser, entry, { backwards: entry !== "Actualités" });
      await browser.keys(["Enter"]);
      await wait_for(async () => (await current_entry(browser)) === entry, `the page "${entry}"`);
      if (title) await wait_heading(browser, title);
    }
    const opens = launcher.browser_opens();
    await tab_to(browser, "Panel (s'ouvre dans le navigateur)", { backwards: true });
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

// A game that crashes on a line naming a personal mod, which the staff member drops beforehand.
const crash_script = path.join(folder, "crash");
writeFileSync(crash_script, "err [main/ERROR]: Mixin apply failed minimap.mixins.json:MapRenderer\nexit 1\n");
const jar = path.join(folder, "minimap.jar");
write_jar(jar, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "minimap", name: "Minimap", version: "2.1.0" }) });

/**
 * Where the focus is: on the page's body, on the first control of the page (what Tab reaches
 * first), on the account card's name button, or elsewhere (its accessible name).
 * @param {Browser} browser
 * @returns {Promise<string>}
 */
const focus_place = (browser) =>
  browser.execute(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) return "body";
    const first = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")].find(
      (element) =>
        /** @type {HTMLElement} */ (element).tabIndex >= 0 &&
        !(/** @type {HTMLButtonElement} */ (element).disabled) &&
        /** @type {HTMLElement} */ (element).checkVisibility(),
    );
    if (active === first) return "first control";
    if (active === document.querySelector("aside button[aria-haspopup]")) return "name button";
    return active.getAttribute("aria-label") ?? active.textContent.replace(/\s+/g, " ").trim();
  });

/** @param {Browser} browser */
const menu_open = (browser) => browser.execute(() => document.querySelector('[role="menu"][aria-label="Comptes"]') !== null);

/**
 * Escape on the dialog called `title` closes it and leaves the focus on the page, not its body.
 * @param {Browser} browser
 * @param {string} title
 */
async function escape_dialog(browser, title) {
  await wait_for(
    () => browser.execute((title) => document.querySelector('[role="dialog"]')?.textContent.includes(title) ?? false, title),
    `the dialog "${title}"`,
  );
  assert.equal((await keyboard_focus(browser)).in_dialog, true);
  await browser.keys(["Escape"]);
  await wait_for(async () => !(await browser.execute(() => document.querySelector('[role="dialog"]'))), `"${title}" to close`);
  return focus_place(browser);
}

launcher_test(
  "Escape leaves the welcome and crash dialogs for the page, and the account menu works as a menu button",
  async (launcher) => {
    const { browser } = launcher;
    await set_window_size(browser, 900, 560);
    await launcher.set_minecraft_profile(staff_player.id, staff_player.name);
    await sign_in(launcher, staff_player.name, { welcome: false });
    // Nothing had the focus when the welcome dialog came: it goes to the page's first control.
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="dialog"]')?.textContent.includes("Aucun launcher détecté.")),
      "the welcome dialog's search for other launchers to end",
    );
    assert.equal(await escape_dialog(browser, "Aucun launcher détecté."), "first control");

    // The name button opens its menu from the keyboard, the focus on its item; Escape closes it
    // and gives the focus back to the button.
    await wait_for(async () => {
      if ((await focus_place(browser)) === "name button") return true;
      await browser.keys(["Tab"]);
      return false;
    }, "the name button by Tab");
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      await browser.keys(["Enter"]);
      await wait_for(async () => (await focus_place(browser)) === "Ajouter un compte", `the menu's item at ${width} by ${height}`);
      await screenshot(browser, `account-menu-${width}x${height}`);
      await browser.keys(["Escape"]);
      assert.equal(await menu_open(browser), false);
      assert.equal(await focus_place(browser), "name button");
    }
    // Its item follows the button in Tab order; Tab past it leaves the menu, which closes.
    await browser.keys(["ArrowDown"]);
    await wait_for(async () => (await focus_place(browser)) === "Ajouter un compte", "the item from the arrow key");
    await browser.keys(["Tab"]);
    assert.equal(await focus_place(browser), "Se déconnecter");
    assert.equal(await menu_open(browser), false);
    // A click outside closes it and does what it was on.
    await toggle_account_menu(browser);
    await wait_for(() => menu_open(browser), "the menu opened by a click");
    await click(browser, "Actualités");
    await wait_heading(browser, "Actualités");
    assert.equal(await menu_open(browser), false);

    // The game crashes on a line naming the personal mod; Escape on the crash dialog leaves the
    // focus on the page.
    await install_game(browser);
    await open_page(browser, "Paramètres", "Paramètres");
    await drop_on_window(launcher, jar);
    await wait_for(() => browser.execute(() => document.body.textContent.includes("Mods personnels (1)")), "the dropped mod");
    await click(browser, "Accueil");
    await click(browser, "Jouer");
    assert.notEqual(await escape_dialog(browser, "Minecraft a planté"), "body");
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: crash_script } },
);
