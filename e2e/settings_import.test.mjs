// The first-run offer to take over settings through the real window: with the official game
// folder and a Prism Launcher instance in the test's home, the welcome dialog lists both, imports
// the Prism instance's options at the first click and stays open until the player leaves it; the
// game's instance folder then holds those options. The dialog's band shows the community's
// welcome picture.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launcher_test, present, wait_for } from "./harness.mjs";
import { click, default_player, leave_welcome, screenshot, wait_heading, wait_signed_in } from "./ui.mjs";

/** @import { Browser } from "./types.js" */

/**
 * @param {string} file
 * @param {string} text
 */
function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// The welcome dialog's rows of sources, as the player reads them.
const dialog_rows = (/** @type {Browser} */ browser) =>
  browser.execute(() => [...document.querySelectorAll('[role="dialog"] li')].map((row) => row.textContent.replace(/\s+/g, " ").trim()));

launcher_test(
  "the first-run dialog offers another launcher's settings and imports them",
  async (launcher) => {
    const { browser, env } = launcher;
    write(path.join(env.HOME, ".minecraft/options.txt"), "lang:fr_fr\n");
    write(path.join(env.HOME, ".minecraft/config/sodium-options.json"), "{}\n");
    const prism_options = "key_key.jump:key.keyboard.space\nfov:0.25\n";
    write(path.join(env.XDG_DATA_HOME, "PrismLauncher/instances/Survie/.minecraft/options.txt"), prism_options);

    await wait_heading(browser, "Connexion");
    await click(browser, "Se connecter avec Microsoft");
    await wait_signed_in(browser, default_player.name);
    const rows = await wait_for(async () => {
      const found = await dialog_rows(browser);
      return found.length === 2 ? found : null;
    }, "the two sources in the welcome dialog");
    assert.deepEqual(rows, ["Minecraft Options, mods et shaders Reprendre", "Prism Launcher Options et touches Reprendre"]);

    const take = await wait_for(
      () =>
        browser.execute(() => {
          const row = [...document.querySelectorAll('[role="dialog"] li')].find((li) => li.textContent.includes("Prism Launcher"));
          return row?.querySelector("button") ?? null;
        }),
      "the Prism Launcher row's button",
    );
    await browser.$(take).click();
    const status = await wait_for(
      () => browser.execute(() => document.querySelector('[role="dialog"] p[role="status"]')?.textContent.trim() ?? null),
      "the import's status line",
    );
    assert.equal(status, "Repris : Options et touches.");
    const instance_options = path.join(env.XDG_DATA_HOME, "com.quorvel.portal/game/instance/options.txt");
    assert.equal(readFileSync(instance_options, "utf8"), prism_options);
    // The band shows the community's welcome picture in place of the packaged one.
    await wait_for(
      () =>
        browser.execute(
          (api) => {
            const picture = /** @type {HTMLImageElement | null} */ (document.querySelector('[role="dialog"] img[alt=""]'));
            return picture !== null && picture.src.startsWith(api) && picture.complete && picture.naturalWidth > 0;
          },
          present(env.QUORVEL_API_URL, "the stand-ins' address"),
        ),
      "the community's welcome picture in the dialog",
    );
    await screenshot(browser, "welcome-dialog-import");

    // Importing leaves the dialog open; leaving it is the player's choice.
    assert.equal(await browser.execute(() => document.querySelector('[role="dialog"]') !== null), true);
    await leave_welcome(browser);
  },
  { standins: true },
);
