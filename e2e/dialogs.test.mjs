// Dialogs over the whole window, through the real window at the smallest, the default and a large
// size: nothing but toasts is drawn over them (not the update card, not the page's scroll bars,
// even just after a resize), they take the keyboard when they open, Tab and Shift+Tab stay inside
// them, the page behind takes neither the pointer nor the keyboard, and the focus goes back to
// what opened them when they close.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, main_window_id, present, program, wait_for } from "./harness.mjs";
import {
  WINDOW_SIZES,
  button,
  clickable,
  host_player,
  keyboard_focus,
  open_page,
  screenshot,
  set_window_size,
  sign_in,
  sign_in_as,
  tab_to,
  wait_sidebar_settled,
  wait_toasts_gone,
  write_failed_update,
} from "./ui.mjs";
import { window_picture } from "./xwd.mjs";

/** @import { Browser, Launcher } from "./types.js" */

// A data folder of its own where the update card shows its largest form.
function data_after_failed_update() {
  const data = mkdtempSync(path.join(tmpdir(), "qv-e2e-dialogs-"));
  after(() => rmSync(data, { recursive: true, force: true }));
  write_failed_update(data);
  return data;
}

// Presses Tab `count` times, then Shift+Tab as many, and gives where the focus went each time.
/**
 * @param {Browser} browser
 * @param {number} count
 */
async function walk(browser, count) {
  const seen = [];
  for (const keys of [["Tab"], ["Shift", "Tab"]]) {
    for (let press = 0; press < count; ++press) {
      await browser.keys(keys);
      seen.push(await keyboard_focus(browser));
    }
  }
  return seen;
}

// How many elements of the open dialog Tab reaches.
const dialog_stops = (/** @type {Browser} */ browser) =>
  browser.execute(() => {
    const dialog = [...document.querySelectorAll('[role="dialog"]')].at(-1);
    if (!dialog) throw new Error("no dialog is open");
    return dialog.querySelectorAll("button:not(:disabled), input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])").length;
  });

// Every pixel of the window outside the dialog's box and the toasts, read from the X server as
// the desktop shows it: under the dark layer (black at 60 %) the page is at most 40 % of white,
// so a brighter grey there is something drawn over the layer, such as the web view's own scroll
// indicators. Gives the brightest such pixel and where.
/** @param {Launcher} launcher */
async function brightest_over_layer(launcher) {
  const { browser } = launcher;
  const boxes = await browser.execute(() =>
    [...document.querySelectorAll('[role="dialog"], [aria-label="Notifications"] > *')].map((element) => {
      const box = element.getBoundingClientRect();
      return [box.left - 1, box.top - 1, box.right + 1, box.bottom + 1];
    }),
  );
  const picture = await window_picture(launcher.env.DISPLAY, await main_window_id(launcher.env.DISPLAY));
  /** @type {{ grey: number, at: number[] | null }} */
  let brightest = { grey: 0, at: null };
  for (let y = 0; y < picture.height; ++y) {
    for (let x = 0; x < picture.width; ++x) {
      if (boxes.some(([left, top, right, bottom]) => x >= left && x <= right && y >= top && y <= bottom)) continue;
      const grey = Math.min(...picture.pixel(x, y).slice(0, 3));
      if (grey > brightest.grey) brightest = { grey, at: [x, y] };
    }
  }
  return brightest;
}

launcher_test(
  "the welcome dialog lies over the update card and the page's scroll bars, and holds the keyboard",
  async (launcher) => {
    const { browser } = launcher;
    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await sign_in(launcher, host_player.name, { welcome: false });
    await wait_for(
      () => browser.execute(() => document.querySelector('[role="dialog"]')?.textContent.includes("Aucun launcher détecté.")),
      "the welcome dialog's search for other launchers to end",
    );
    await wait_for(
      () => browser.execute(() => document.querySelector("[aria-live=polite]")?.textContent.includes("Mise à jour disponible")),
      "the update card",
    );
    // The dialog gave the keyboard to its first button when it opened.
    assert.deepEqual(await keyboard_focus(browser), { name: "C'est parti !", in_dialog: true });

    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      // Just after the resize, and for a while, nothing shows over the dark layer.
      for (let look = 0; look < 4; ++look) {
        const { grey, at } = await brightest_over_layer(launcher);
        assert.ok(grey <= 110, `at ${width} × ${height}, a grey of ${grey} over the dark layer at ${String(at)}`);
      }
      await screenshot(browser, `welcome-dialog-${width}`);

      // The host's modpack notice, shown or waiting meanwhile, covers none of the dialog.
      const go = await button(browser, "C'est parti !");
      assert.ok(await clickable(browser, go), `"C'est parti !" is covered at ${width} × ${height}`);
      for (const name of ["Installer et redémarrer", "Administration", "Accueil"]) {
        assert.ok(!(await clickable(browser, await button(browser, name))), `"${name}" takes clicks under the dialog`);
      }

      const stops = await dialog_stops(browser);
      const seen = await walk(browser, stops + 1);
      assert.deepEqual(
        seen.filter((place) => !place.in_dialog),
        [],
        `at ${width} × ${height}, Tab left the dialog`,
      );
      // Round and back: every stop of the dialog was passed.
      assert.equal(new Set(seen.map((place) => place.name)).size, stops);

      // The page behind cannot take the focus.
      const behind = await browser.execute(() => {
        const entry = [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll("aside button"))].find(
          (b) => b.textContent.trim() === "Administration",
        );
        if (!entry) throw new Error('no entry "Administration"');
        entry.focus();
        return document.activeElement === entry;
      });
      assert.equal(behind, false);
      assert.equal((await keyboard_focus(browser)).in_dialog, true);
    }

    // Enter on "C'est parti !" leaves; the page is reached again.
    await tab_to(browser, "C'est parti !");
    await browser.keys(["Enter"]);
    await wait_for(async () => !(await browser.execute(() => document.querySelector('[role="dialog"]'))), "the dialog to close");
    assert.equal(await browser.execute(() => document.querySelectorAll("[inert]").length), 0);
    await wait_sidebar_settled(browser);
    assert.ok(await clickable(browser, await button(browser, "Administration")));
  },
  {
    standins: true,
    env: { QUORVEL_STANDIN_LAUNCHER_PACKAGE: program, XDG_DATA_HOME: data_after_failed_update() },
  },
);

launcher_test(
  "the configuration and mod-settings dialogs take the keyboard and give it back",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, host_player);
    await open_page(browser, "Administration", "Administration");
    await wait_for(() => browser.execute(() => document.body.textContent.includes("Mods (3)")), "the draft's mods");
    await wait_toasts_gone(browser);

    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      for (const [opener, title, first_field] of [
        ["Configurer", "Configurer", "INPUT"],
        ["Réglages", "Réglages de", "BUTTON"],
      ]) {
        // Opened from the keyboard, as a keyboard user does.
        await (await button(browser, opener)).scrollIntoView({ block: "center" });
        await browser.execute((name) => {
          const target = [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll("main button"))].find(
            (b) => b.textContent.trim() === name,
          );
          if (!target) throw new Error(`no button "${name}"`);
          target.focus();
        }, opener);
        await browser.keys(["Enter"]);
        const field = await wait_for(
          () =>
            browser.execute((title) => {
              const dialog = [...document.querySelectorAll('[role="dialog"]')].find((d) =>
                d.querySelector("h2")?.textContent.startsWith(title),
              );
              return dialog?.contains(document.activeElement) ? (document.activeElement?.tagName ?? null) : null;
            }, title),
          `the dialog "${title}" to take the focus`,
        );
        assert.equal(field, first_field, `${title}: the focus is on the first field`);
        await screenshot(browser, `dialog-${opener.toLowerCase()}-${width}`);

        const stops = await dialog_stops(browser);
        const seen = await walk(browser, stops + 1);
        assert.deepEqual(
          seen.filter((place) => !place.in_dialog),
          [],
          `${title} at ${width} × ${height}: Tab left the dialog`,
        );
        const close = await browser
          .$(
            present(
              await browser.execute(() =>
                [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll('[role="dialog"] button'))].find(
                  (b) => b.textContent.trim() === "Fermer",
                ),
              ),
              'the dialog\'s button "Fermer"',
            ),
          )
          .getElement();
        assert.ok(await clickable(browser, close), `"Fermer" is covered at ${width} × ${height}`);

        // Enter on a page entry behind the dialog changes nothing: the entry is not reachable.
        const entry_focused = await browser.execute(() => {
          const entry = [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll("aside button"))].find(
            (b) => b.textContent.trim() === "Accueil",
          );
          if (!entry) throw new Error('no entry "Accueil"');
          entry.focus();
          return document.activeElement === entry;
        });
        assert.equal(entry_focused, false);

        await browser.keys(["Escape"]);
        await wait_for(async () => !(await browser.execute(() => document.querySelector('[role="dialog"]'))), "the dialog to close");
        assert.deepEqual(await keyboard_focus(browser), { name: opener, in_dialog: false });
        assert.equal(await browser.execute(() => document.querySelector("h1")?.textContent.trim()), "Administration");
      }
    }
  },
  { standins: true },
);
