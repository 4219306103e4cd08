// A host's administration page through the real window, against the stand-ins: a jar dropped on
// the window joins the draft while one whose name the players' launchers refuse is turned away, a
// configuration value is changed and saved, the servers are reordered with the buttons and by
// dragging a grip and saved, a large login picture arrives shrunk to 1,600 pixels wide, and the
// draft is published with a signing key created from the page, once a configuration file that the
// launchers would refuse, named by the refused publication, is removed; it then shows in the
// version history. The server rows show their switches' captions and drawn icons at every size.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { deflateSync, crc32 } from "node:zlib";
import { launcher_test, present, wait_for } from "./harness.mjs";
import { write_jar } from "./jar.mjs";
import {
  button,
  click,
  click_tab,
  drop_on_window,
  heading,
  host_player,
  open_page,
  screenshot,
  set_window_size,
  sideways_overflow,
  sign_in_as,
  WINDOW_SIZES,
} from "./ui.mjs";

/** @import { Browser, Launcher } from "./types.js" */

const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-admin-"));
after(() => rmSync(folder, { recursive: true, force: true }));

const jar = path.join(folder, "minimap.jar");
const accented_jar = path.join(folder, "bêta-2.0.jar");
for (const file of [jar, accented_jar]) {
  write_jar(file, {
    "fabric.mod.json": JSON.stringify({
      schemaVersion: 1,
      id: "minimap",
      name: "Minimap",
      version: "2.1.0",
      depends: { minecraft: "1.21.4" },
    }),
  });
}
// Stored in the draft by some other tool: the players' launchers refuse its accented path.
const refused_config = "sodium/réglages.json";

// A 4,000 by 3,000 PNG of colour bands, large enough that the page must shrink it.
/**
 * @param {string} file
 * @param {number} width
 * @param {number} height
 */
function write_png(file, width, height) {
  const chunk = (/** @type {string} */ type, /** @type {Buffer} */ data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set([(x * 7) & 255, (x >> 4) & 255, 128], 1 + x * 3);
  const rows = Buffer.concat(Array.from({ length: height }, () => row));
  writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk("IHDR", header),
      chunk("IDAT", deflateSync(rows)),
      chunk("IEND", Buffer.alloc(0)),
    ]),
  );
}
const picture = path.join(folder, "hall.png");
write_png(picture, 4000, 3000);

const page_text = (/** @type {Browser} */ browser) => browser.execute(() => document.body.textContent.replace(/\s+/g, " "));
const idle = (/** @type {Browser} */ browser) =>
  wait_for(
    () => browser.execute(() => ![...document.querySelectorAll("main button")].some((b) => b.textContent.includes("Envoi en cours…"))),
    "the page to be idle",
  );
const server_names = (/** @type {Browser} */ browser) =>
  browser.execute(() =>
    [
      .../** @type {NodeListOf<HTMLInputElement>} */ (
        document.querySelectorAll('[data-testid="server-row"] input[aria-label="Nom du serveur"]')
      ),
    ].map((i) => i.value),
  );

launcher_test(
  "a host uploads a jar, edits a configuration, reorders the servers, adds a login picture and publishes",
  async (launcher) => {
    const { browser } = launcher;
    await launcher.add_draft_config(refused_config, '{\n  "fps": 60\n}\n');
    await sign_in_as(launcher, host_player);
    await open_page(browser, "Administration", "Administration");
    await wait_for(async () => (await page_text(browser)).includes("Mods (3)"), "the draft's mods");
    await wait_for(async () => (await server_names(browser)).length === 2, "the servers");
    await idle(browser);
    await screenshot(browser, "admin-page");

    await drop_on_window(launcher, jar);
    await wait_for(async () => (await page_text(browser)).includes("Mods (4)"), "the dropped mod in the draft");
    assert.ok((await page_text(browser)).includes("minimap.jar"));

    // A name that the players' launchers would refuse never reaches the draft; the mods card says why.
    await drop_on_window(launcher, accented_jar);
    const refused_line = await wait_for(
      () =>
        browser.execute(
          () =>
            [...document.querySelectorAll('[data-testid="mods-card"] p')]
              .map((line) => line.textContent.trim())
              .find((line) => line.startsWith("bêta-2.0.jar : ")) ?? null,
        ),
      "the refused jar's line in the mods card",
    );
    assert.equal(
      refused_line,
      "bêta-2.0.jar : nom de fichier refusé par le launcher des joueurs (lettres sans accent, chiffres et « . _ + ( ) - » uniquement, sans espace, 120 caractères au plus, finissant par .jar) : renommez le fichier.",
    );
    assert.ok((await page_text(browser)).includes("Mods (4)"));
    await screenshot(browser, "admin-upload-refused");

    await (await button(browser, "Configurer")).click();
    const field = await wait_for(
      () =>
        browser.execute(
          () => /** @type {HTMLInputElement | null} */ (document.querySelector('[role="dialog"] input[aria-label="weather_quality"]')),
        ),
      "the configuration field",
    );
    const input = await browser.$(field).getElement();
    assert.equal(await input.getValue(), "FAST");
    await input.clearValue();
    await input.addValue("FANCY");
    await screenshot(browser, "admin-config-editor");
    const save = await browser
      .$(
        present(
          await browser.execute(() =>
            [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll('[role="dialog"] button'))].find(
              (b) => b.textContent.trim() === "Enregistrer",
            ),
          ),
          'the dialog\'s button "Enregistrer"',
        ),
      )
      .getElement();
    await save.click();
    // The saved file comes back from the community in the new view, unchanged against it.
    await wait_for(
      () =>
        browser.execute(() => {
          const dialog = document.querySelector('[role="dialog"]');
          const saving = [...(dialog?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim() === "Enregistrer");
          return (
            saving?.disabled &&
            /** @type {HTMLInputElement | null | undefined} */ (dialog?.querySelector('input[aria-label="weather_quality"]'))?.value ===
              "FANCY"
          );
        }),
      "the saved configuration",
    );
    await (await button(browser, "Fermer")).click();

    await (await button(browser, "Descendre Lobby")).click();
    await wait_for(
      async () => JSON.stringify(await server_names(browser)) === JSON.stringify(["Survie 1.21", "Lobby"]),
      "the reordered servers",
    );
    const below = await button(browser, "Descendre Survie 1.21");
    await wait_for(async () => below.isEnabled(), "the servers' save to end");

    // Dragging the last row by its grip above the first, with the real pointer, saves once.
    await browser.execute(() => {
      const add = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Ajouter un serveur");
      if (!add) throw new Error('no button "Ajouter un serveur"');
      /** @type {Window["__e2e_server_saves"]} */
      const saves = (window.__e2e_server_saves = []);
      // A record whose old value is null is the button becoming disabled, however soon it is enabled again.
      new MutationObserver((records) => {
        for (const record of records) if (record.oldValue === null && saves.at(-1) !== "busy") saves.push("busy");
        if (!add.disabled && saves.at(-1) === "busy") saves.push("idle");
      }).observe(add, { attributes: true, attributeFilter: ["disabled"], attributeOldValue: true });
      document.querySelector('[data-testid="servers-card"]')?.scrollIntoView({ block: "center" });
    });
    const grips = await browser.$$('[data-testid="server-row"] [title="Glisser pour réordonner"]').getElements();
    const first_row = await browser.execute(() => {
      const row = document.querySelector('[data-testid="server-row"]');
      if (!row) throw new Error("no server row");
      const { left, top } = row.getBoundingClientRect();
      return { x: Math.round(left + 40), y: Math.round(top + 4) };
    });
    await browser
      .action("pointer", { parameters: { pointerType: "mouse" } })
      .move({ origin: grips[1] })
      .down({ button: 0 })
      .move({ origin: "viewport", ...first_row, duration: 300 })
      .up({ button: 0 })
      .perform();
    await wait_for(
      async () => JSON.stringify(await server_names(browser)) === JSON.stringify(["Lobby", "Survie 1.21"]),
      "the dragged servers",
    );
    await wait_for(() => browser.execute(() => window.__e2e_server_saves.at(-1) === "idle"), "the dragged servers' save");
    assert.deepEqual(await browser.execute(() => window.__e2e_server_saves), ["busy", "idle"]);

    const chooser = await browser.$('[data-testid="login-picture-input"]').getElement();
    await browser.execute(() => document.querySelector('[data-testid="login-picture-input"]')?.classList.remove("hidden"));
    const before = await browser.execute(() => document.querySelectorAll('[data-testid="login-pictures-card"] img').length);
    await chooser.setValue(picture);
    const width = await wait_for(
      () =>
        browser.execute((before) => {
          const pictures = [
            .../** @type {NodeListOf<HTMLImageElement>} */ (document.querySelectorAll('[data-testid="login-pictures-card"] img')),
          ];
          const added = pictures.length > before ? pictures[pictures.length - 1] : null;
          return added?.complete && added.naturalWidth > 0 ? [added.naturalWidth, added.naturalHeight] : null;
        }, before),
      "the uploaded login picture",
    );
    assert.deepEqual(width, [1600, 1200]);

    await (await button(browser, "Créer ma clé de signature")).click();
    const key = await wait_for(
      () => browser.execute(() => document.querySelector('[data-testid="signing-key"]')?.textContent.trim() || null),
      "the new signing key",
    );
    assert.match(key, /^[A-Za-z0-9+/]{43}=$/);
    await launcher.set_publisher_key(key);
    // "Copié" shows only once the web view accepted the key into the clipboard.
    await browser
      .$(
        present(
          await browser.execute(
            () => /** @type {HTMLButtonElement | null} */ (document.querySelector('[data-testid="signing-card"] button')),
          ),
          "the signing card's button",
        ),
      )
      .click();
    await wait_for(
      () => browser.execute(() => document.querySelector('[data-testid="signing-card"] button')?.textContent.trim() === "Copié"),
      "the copied key",
    );

    // The staff tool's missing dependency blocks the publication until the tool is removed.
    assert.ok((await page_text(browser)).includes("Il manque des dépendances (cloth-config)"));
    await click_tab(browser, "Staff");
    await (await button(browser, "Retirer Quorvel Staff Tools")).click();
    await wait_for(() => browser.execute(() => !document.querySelector('[data-testid="publication-blocked"]')), "the publication controls");
    await (await button(browser, "Publier")).click();
    const confirmation = await wait_for(
      () =>
        browser.execute(() => document.querySelector('[data-testid="publication-confirmation"]')?.textContent.replace(/\s+/g, " ").trim()),
      "the confirmation",
    );
    assert.ok(confirmation.startsWith("Publier la version 6.2.2 pour tous (Minecraft 1.21.4, 3 mods) ?"), confirmation);
    // The confirmation replaces the controls at the top of the page, far above the mods list.
    await browser.execute(() => document.querySelector('[data-testid="publication-confirmation"]')?.scrollIntoView({ block: "center" }));
    await wait_for(
      () =>
        browser.execute(() => {
          const shown = document.querySelector('[data-testid="publication-confirmation"]');
          if (!shown) return false;
          const { top, bottom } = shown.getBoundingClientRect();
          return top >= 0 && bottom <= window.innerHeight;
        }),
      "the confirmation in view",
    );
    await screenshot(browser, "admin-publish-confirmation");

    // The draft's refused configuration path stops the publication, named in the publication card
    // beside the button the host pressed.
    await (await button(browser, "Confirmer la publication")).click();
    const refusal = await wait_for(
      () => browser.execute(() => document.querySelector('[data-testid="publication-error"]')?.textContent.trim() ?? null),
      "the refused publication",
    );
    assert.ok(
      refusal.startsWith(
        "Publication refusée : le launcher des joueurs refuserait ce modpack. Le fichier de configuration « sodium/réglages.json » a un chemin refusé (",
      ),
      refusal,
    );
    const in_view = () =>
      browser.execute(() =>
        ['[data-testid="publication-error"]', '[data-testid="publication-confirmation"] button'].every((selector) => {
          const element = document.querySelector(selector);
          if (!element) return false;
          const { top, bottom } = element.getBoundingClientRect();
          return top >= 0 && bottom <= window.innerHeight;
        }),
      );
    assert.ok(await in_view(), "the refusal beside the confirmation, both in view");
    // The page's own alert stays empty (toasts live outside the main area).
    assert.equal(await browser.execute(() => document.querySelectorAll('main [role="alert"]').length), 1);
    const [shown_width, shown_height] = await browser.execute(() => [window.innerWidth, window.innerHeight]);
    for (const [w, h] of [
      [900, 560],
      [1100, 700],
      [1600, 1000],
    ]) {
      await set_window_size(browser, w, h);
      await browser.execute(() => document.querySelector('[data-testid="publication-confirmation"]')?.scrollIntoView({ block: "center" }));
      await wait_for(in_view, `the refusal and the confirmation in view at ${w} by ${h}`);
      await screenshot(browser, `admin-publish-refused-${w}x${h}`);
    }
    await set_window_size(browser, shown_width, shown_height);
    assert.equal(
      await browser.execute(() => document.querySelector('[data-testid="publication-status"]')?.textContent.trim()),
      "● Modifications non publiées",
    );

    // The host removes that file from Sodium's configuration and publishes again.
    await click_tab(browser, "Tous");
    await (await button(browser, "Configurer")).click();
    await (await button(browser, refused_config)).click();
    await wait_for(
      () => browser.execute((path) => !!document.querySelector(`[role="dialog"] span[title="${path}"]`), refused_config),
      "the refused file in the editor",
    );
    await (await button(browser, "Retirer ce fichier")).click();
    await wait_for(() => browser.execute(() => !document.querySelector('[role="dialog"]')), "the configuration dialog to close");
    assert.ok(!(await page_text(browser)).includes(refused_config));
    await (await button(browser, "Publier")).click();
    await wait_for(
      () => browser.execute(() => !!document.querySelector('[data-testid="publication-confirmation"]')),
      "the confirmation again",
    );

    // The load's notice about the missing dependency may still be up: only alerts that come after
    // the confirmation count.
    await browser.execute(() => {
      const shown = new Set([...document.querySelectorAll('[role="alert"]')]);
      /** @type {string[]} */
      const later = (window.__e2e_later_alerts = []);
      new MutationObserver(() => {
        for (const alert of document.querySelectorAll('[role="alert"]')) {
          if (!shown.has(alert)) {
            shown.add(alert);
            later.push(alert.textContent);
          }
        }
      }).observe(document.body, { subtree: true, childList: true });
    });
    await (await button(browser, "Confirmer la publication")).click();
    await wait_for(
      () =>
        browser.execute(() => document.querySelector('[data-testid="publication-status"]')?.textContent.trim() === "● Brouillon identique"),
      "the published draft",
    );
    assert.deepEqual(await browser.execute(() => window.__e2e_later_alerts), []);
    // The card names the new current release and offers the one after it.
    const card = await browser.execute(() => ({
      chips: [...document.querySelectorAll('[data-testid="publication-chips"] > span')].map((chip) => chip.textContent.trim()),
      next: document.querySelector('[data-testid="next-version"]')?.textContent.trim(),
    }));
    assert.deepEqual(card, { chips: ["Release 6.2.2", "Aucune bêta", "Minecraft 1.21.4", "Fabric 0.16.14"], next: "6.2.3" });

    // The publication heads the version history.
    await browser.execute(() => {
      /** @type {string[]} */
      const failures = (window.__e2e_page_errors = []);
      window.addEventListener("error", (event) => failures.push(String(event.message)));
      window.addEventListener("unhandledrejection", (event) => failures.push(String(event.reason)));
    });
    await (await button(browser, "Historique des versions")).click();
    const history = await wait_for(
      () =>
        browser.execute(() => {
          const card = [...document.querySelectorAll("main h2")].find(
            (h) => h.textContent.trim() === "Historique des versions",
          )?.parentElement;
          const entries = card ? [...card.querySelectorAll("li")].map((li) => li.textContent.replace(/\s+/g, " ").trim()) : [];
          return entries.length > 0 ? entries : null;
        }),
      "the version history",
    );
    assert.deepEqual(history, ["6.2.2 release Minecraft 1.21.4 · Fabric 0.16.14 · 3 mods 1er décembre 2025"]);
    assert.deepEqual(await browser.execute(() => window.__e2e_page_errors), []);
    await screenshot(browser, "admin-version-history");

    // Leaving and opening the page again reads what the community kept.
    await click(browser, "Accueil");
    await wait_for(async () => (await heading(browser)) !== "Administration", "the home page");
    await open_page(browser, "Administration", "Administration");
    await wait_for(
      async () => JSON.stringify(await server_names(browser)) === JSON.stringify(["Lobby", "Survie 1.21"]),
      "the saved servers",
    );
  },
  { standins: true, keyring: true },
);

// The three captions of each server row's switches, and whether each of its icons is drawn.
/** @param {Browser} browser */
function server_rows(browser) {
  return browser.execute(() => {
    const drawn = (/** @type {Element | null} */ element) => {
      const box = element?.querySelector("svg")?.getBoundingClientRect();
      return box !== undefined && box.width > 0 && box.height > 0;
    };
    const shown = (/** @type {Element} */ element) => {
      const box = element.getBoundingClientRect();
      return box.width > 1 && box.height > 1 && box.left >= 0 && box.right <= window.innerWidth;
    };
    return [...document.querySelectorAll('[data-testid="server-row"]')].map((row) => ({
      captions: [...row.querySelectorAll('[role="switch"]')].map((control) => {
        const caption = document.getElementById(control.getAttribute("aria-labelledby") ?? "");
        return caption && shown(caption) ? caption.textContent.trim() : null;
      }),
      up: drawn(row.querySelector('button[aria-label^="Monter"]')),
      grip: drawn(row.querySelector('[title="Glisser pour réordonner"]')),
      down: drawn(row.querySelector('button[aria-label^="Descendre"]')),
      bin: drawn(row.querySelector('button[aria-label^="Supprimer"]')),
    }));
  });
}

/**
 * A host signs in and opens the administration page, its servers listed and the page at rest.
 * @param {Launcher} launcher
 */
async function open_administration(launcher) {
  await sign_in_as(launcher, host_player);
  await open_page(launcher.browser, "Administration", "Administration");
  await wait_for(async () => (await server_names(launcher.browser)).length === 2, "the servers");
  await idle(launcher.browser);
}

launcher_test(
  "the server rows show their switches' captions and drawn icons, without scrolling sideways, at every size",
  async (launcher) => {
    const { browser } = launcher;
    await open_administration(launcher);
    const row = {
      captions: ["Staff et hosts seulement", "Exige le launcher", "Bouton Jouer"],
      up: true,
      grip: true,
      down: true,
      bin: true,
    };
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      await browser.execute(() => document.querySelector('[data-testid="servers-card"]')?.scrollIntoView({ block: "start" }));
      const where = `at ${width} by ${height}`;
      assert.deepEqual(await sideways_overflow(browser), { page: 0, main: 0 }, where);
      assert.deepEqual(await server_rows(browser), [row, row], where);
      await screenshot(browser, `admin-servers-${width}`);
    }
  },
  { standins: true },
);

launcher_test(
  "a signing key that cannot be created says why inside its card, in view, at every size",
  async (launcher) => {
    const { browser } = launcher;
    await open_administration(launcher);
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      await browser.execute(() => document.querySelector("main")?.scrollTo(0, 0));
      // Without a Secret Service on the test's bus, the system's keyring cannot be reached.
      await (await button(browser, "Créer ma clé de signature")).click();
      const shown = await wait_for(
        () =>
          browser.execute(() => {
            const alert = document.querySelector('[data-testid="signing-card"] [role="alert"]');
            if (!alert) return null;
            const { top, bottom } = alert.getBoundingClientRect();
            return { text: alert.textContent.trim(), in_view: top >= 0 && bottom <= window.innerHeight };
          }),
        `the failure in the signing card at ${width} by ${height}`,
      );
      assert.deepEqual(shown, { text: "Trousseau du système inaccessible.", in_view: true }, `at ${width} by ${height}`);
      assert.equal(await browser.execute(() => document.querySelectorAll('main [role="alert"]').length), 1, "no other alert in the page");
      await screenshot(browser, `admin-signing-key-failed-${width}x${height}`);
    }
  },
  { standins: true },
);

// The addresses of the login pictures that the page shows.
/** @param {Browser} browser */
const login_pictures = (browser) =>
  browser.execute(() =>
    [.../** @type {NodeListOf<HTMLImageElement>} */ (document.querySelectorAll('[data-testid="login-pictures-card"] img'))].map(
      (picture) => picture.src,
    ),
  );

launcher_test(
  "a host removes a login picture that the community serves, from the mouse",
  async (launcher) => {
    const { browser } = launcher;
    await open_administration(launcher);
    const served = await wait_for(async () => {
      const shown = await login_pictures(browser);
      return shown.length === 3 ? shown : null;
    }, "the community's login pictures");
    // The first tile's "Retirer" shows while the pointer is over the picture.
    const tile = present(
      await browser.execute(
        () => /** @type {HTMLElement | null} */ (document.querySelector('[data-testid="login-pictures-card"] img')?.parentElement ?? null),
      ),
      "the first picture's tile",
    );
    await browser.execute((tile) => tile.scrollIntoView({ block: "center" }), tile);
    await browser.$(tile).moveTo();
    const remove = present(await browser.execute((tile) => tile.querySelector("button"), tile), "the first picture's button");
    assert.equal(await browser.execute((remove) => remove.textContent.trim(), remove), "Retirer");
    await browser.$(remove).click();
    await wait_for(async () => (await login_pictures(browser)).length === 2, "the picture to go");
    assert.deepEqual(await login_pictures(browser), served.slice(1));
    assert.equal(await browser.execute(() => document.querySelector('[data-testid="login-pictures-card"] [role="alert"]')), null);
    assert.ok((await page_text(browser)).includes("Affichées au hasard sur l'écran de connexion (2 sur 5)."));
    await screenshot(browser, "admin-login-picture-removed");
  },
  { standins: true },
);
