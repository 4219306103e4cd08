// A staff member's personal mods through the real window, against the stand-ins: a jar dropped
// on the window is listed with its compatibility, switched off and on again; after the fake game
// crashes on a line that names it, the crash dialog names it and "Désactiver" switches it off.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, wait_for } from "./harness.mjs";
import { write_jar } from "./jar.mjs";
import {
  button,
  click,
  clickable,
  dialog_button,
  drop_on_window,
  install_game,
  keyboard_focus,
  open_page,
  screenshot,
  set_window_size,
  sideways_overflow,
  sign_in_as,
  staff_player,
  wait_sidebar_settled,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-mods-"));
after(() => rmSync(folder, { recursive: true, force: true }));
const jar = path.join(folder, "minimap.jar");
write_jar(jar, {
  "fabric.mod.json": JSON.stringify({
    schemaVersion: 1,
    id: "minimap",
    name: "Minimap",
    version: "2.1.0",
    depends: { minecraft: "1.19.x" },
  }),
});
// A mod whose name and file name are far longer than a row.
const long_name = "Un mod personnel au nom vraiment très long pour voir s'il tient sur la ligne";
const long_file = "un-mod-personnel-au-nom-vraiment-tres-long-pour-voir-s-il-tient-sur-la-ligne.jar";
const long_jar = path.join(folder, long_file);
write_jar(long_jar, {
  "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "long_name", name: long_name, version: "3.14.159" }),
});
const script = path.join(folder, "script");
writeFileSync(
  script,
  [
    "out [main/INFO]: Loading 1 personal mod",
    "err [main/ERROR]: Mixin apply failed minimap.mixins.json:MapRenderer",
    "err Caused by: java.lang.NoSuchMethodError: minimap renderer",
    "exit 1",
    "",
  ].join("\n"),
);

// The panel's rows, as the player reads them.
const rows = (/** @type {Browser} */ browser) =>
  browser.execute(() => [...document.querySelectorAll("main li")].map((row) => row.textContent.replace(/\s+/g, " ").trim()));

/**
 * @param {Browser} browser
 * @param {string} name
 */
async function switch_named(browser, name) {
  const reference = await wait_for(
    () =>
      browser.execute((name) => /** @type {HTMLElement | null} */ (document.querySelector(`[role="switch"][aria-label="${name}"]`)), name),
    `the switch "${name}"`,
  );
  return browser.$(reference);
}

launcher_test(
  "a staff member drops a jar, switches it off and on, and switches it off from the crash dialog",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    await install_game(browser);

    await open_page(browser, "Paramètres", "Paramètres");
    await wait_for(() => browser.execute(() => document.body.textContent.includes("Mods personnels (0)")), "the empty personal-mods panel");
    await drop_on_window(launcher, jar);
    const listed = await wait_for(async () => (await rows(browser)).find((row) => row.startsWith("Minimap")), "the dropped mod");
    assert.match(listed, /^Minimap 2\.1\.0 minimap\.jar · 1 Ko/);
    assert.ok(listed.includes("Incompatible"), listed);
    assert.ok(listed.includes("Prévu pour Minecraft 1.19.x, le modpack est en 1.21.1."), listed);
    await browser.execute(() =>
      [...document.querySelectorAll("main h2")].find((h) => h.textContent.startsWith("Mods personnels"))?.scrollIntoView(),
    );
    await screenshot(browser, "personal-mods-panel");

    await (await switch_named(browser, "Désactiver Minimap")).click();
    await wait_for(async () => (await rows(browser)).some((row) => row.includes("Désactivé")), "the mod switched off");
    await (await switch_named(browser, "Activer Minimap")).click();
    await switch_named(browser, "Désactiver Minimap");
    assert.ok(!(await rows(browser)).some((row) => row.includes("Désactivé")));

    await click(browser, "Accueil");
    await (await button(browser, "Jouer")).click();
    const dialog = await wait_for(
      () =>
        browser.execute(() => {
          const found = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.includes("Minecraft a planté"));
          return found ? found.textContent.replace(/\s+/g, " ").trim() : null;
        }),
      "the crash dialog",
    );
    assert.ok(dialog.includes("Le journal du jeu cite ce mod personnel : Minimap."), dialog);
    // The dialog holds the keyboard at the smallest, a large and the default sizes: the focus is in
    // it, and Tab and Shift+Tab go round its two buttons.
    for (const [width, height] of [
      [900, 560],
      [1600, 1000],
      [1100, 700],
    ]) {
      await set_window_size(browser, width, height);
      assert.deepEqual(await keyboard_focus(browser), { name: "Plus tard", in_dialog: true });
      const seen = [];
      for (const keys of [["Tab"], ["Tab"], ["Shift", "Tab"]]) {
        await browser.keys(keys);
        seen.push((await keyboard_focus(browser)).name);
      }
      assert.deepEqual(seen, ["Désactiver", "Plus tard", "Désactiver"]);
      await browser.keys(["Shift", "Tab"]);
      assert.ok(await clickable(browser, await dialog_button(browser, "Désactiver")), `"Désactiver" at ${width} × ${height}`);
      await screenshot(browser, `personal-mods-crash-dialog-${width}`);
    }
    await (await dialog_button(browser, "Désactiver")).click();
    await wait_for(() => browser.execute(() => !document.querySelector('[role="dialog"]')), "the crash dialog to close");

    // The settings button comes back beside the play button once the game has ended.
    await wait_sidebar_settled(browser);
    await open_page(browser, "Paramètres", "Paramètres");
    await switch_named(browser, "Activer Minimap");
    assert.ok((await rows(browser)).some((row) => row.startsWith("Minimap") && row.includes("Désactivé")));
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: script } },
);

launcher_test(
  "a personal mod with a long name is cut on its row, whole on hover, and the Settings page does not scroll sideways",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    await open_page(browser, "Paramètres", "Paramètres");
    await wait_for(() => browser.execute(() => document.body.textContent.includes("Mods personnels (0)")), "the empty personal-mods panel");
    await drop_on_window(launcher, long_jar);
    await wait_for(async () => (await rows(browser)).some((row) => row.startsWith(long_name)), "the dropped mod");

    for (const [width, height] of [
      [900, 560],
      [1100, 700],
      [1600, 1000],
    ]) {
      await set_window_size(browser, width, height);
      const where = `at ${width} by ${height}`;
      assert.deepEqual(await sideways_overflow(browser), { page: 0, main: 0 }, where);
      const row = await browser.execute(
        (long_name, long_file) => {
          const inside = (/** @type {Element | null | undefined} */ element) => {
            const area = document.querySelector("main");
            if (!element || !area) return false;
            const box = element.getBoundingClientRect();
            const main = area.getBoundingClientRect();
            return box.width > 0 && box.left >= main.left && box.right <= main.right;
          };
          const item = [...document.querySelectorAll("main li")].find((li) => li.textContent.includes(long_name));
          if (!item) throw new Error(`no row for ${long_name}`);
          item.scrollIntoView({ block: "center" });
          const spans = [...item.querySelectorAll("span")];
          const name = spans.find((span) => span.textContent === long_name);
          const file = spans.find((span) => span.textContent === long_file);
          if (!name || !file) throw new Error(`the row of ${long_name} shows no name or file`);
          const add = [...document.querySelectorAll("main button")].find((b) => b.textContent.trim() === "Ajouter des mods");
          // Drawn whole, or cut with an ellipsis (never in the middle of a letter).
          const drawn = (/** @type {Element} */ element) => {
            if (element.scrollWidth <= element.clientWidth) return "whole";
            return getComputedStyle(element).textOverflow === "ellipsis" ? "ellipsis" : "clipped";
          };
          return {
            name: drawn(name),
            name_title: /** @type {HTMLElement | null} */ (name.closest("[title]"))?.title,
            file: drawn(file) === "clipped" ? "clipped" : "whole or ellipsis",
            file_title: /** @type {HTMLElement | null} */ (file.closest("[title]"))?.title,
            version: inside(spans.find((span) => span.textContent === "3.14.159")),
            size: inside(spans.find((span) => span.textContent.trim() === "· 1 Ko")),
            switch: inside(item.querySelector('[role="switch"]')),
            remove: inside(item.querySelector(`button[aria-label="Retirer ${long_name}"]`)),
            add: inside(add),
          };
        },
        long_name,
        long_file,
      );
      assert.deepEqual(
        row,
        {
          name: "ellipsis",
          name_title: `${long_name} 3.14.159`,
          file: "whole or ellipsis",
          file_title: long_file,
          version: true,
          size: true,
          switch: true,
          remove: true,
          add: true,
        },
        where,
      );
      await screenshot(browser, `personal-mods-long-name-${width}`);
    }
  },
  { standins: true },
);
