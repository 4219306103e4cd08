// Signing in through the real window against the stand-in services: the login page and its
// pictures, the browser sign-in with its progress, and the session restored at the next start.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import {
  click,
  default_player,
  leave_welcome,
  screenshot,
  seen_login_states,
  sidebar_text,
  wait_heading,
  wait_signed_in,
  watch_login_states,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

// The login page's background picture, once it has loaded or failed.
/** @param {Browser} browser */
async function login_picture(browser) {
  return wait_for(
    () =>
      browser.execute(() => {
        const picture = /** @type {HTMLImageElement | null} */ (document.querySelector('section[aria-label="La maison de Quorvel"] img'));
        if (!picture || !picture.complete) return null;
        return {
          src: picture.src,
          shown: picture.currentSrc,
          width: picture.naturalWidth,
          visible: getComputedStyle(picture).opacity,
        };
      }),
    "the login picture",
  );
}

launcher_test(
  "the login page shows the packaged picture first and the community's pictures from the next start",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    const first = await login_picture(browser);
    assert.match(first.src, /^app:\/\/localhost\/assets\/hall-[\w-]+\.webp$/);
    assert.ok(first.width > 0, "the packaged picture did not load");
    // At the window's default size, the smaller rendering is the one decoded.
    assert.match(first.shown, /^app:\/\/localhost\/assets\/hall-1300-[\w-]+\.webp$/);

    const api = launcher.env.QUORVEL_API_URL;
    const community = ["6740a1c2e8f4b91d3a5c0e71.jpg", "6740a1c2e8f4b91d3a5c0e72.jpg", "6740a1d8e8f4b91d3a5c0e73.jpg"].map(
      (id) => `${api}/content/images/${id}`,
    );
    const stored = await wait_for(() => browser.execute(() => localStorage.getItem("qv-login-images")), "the stored login pictures");
    assert.deepEqual(JSON.parse(stored), community);
    const footer = await browser.execute(() =>
      [...document.querySelectorAll("p")].find((p) => p.textContent.includes("Quorvel Launcher"))?.textContent.trim(),
    );
    assert.equal(footer, "Quorvel Launcher · 1.12.3");
    await screenshot(browser, "login-page");

    // A new session: a new driver client.
    await launcher.restart();
    const again = launcher.browser;
    await wait_heading(again, "Connexion");
    const next = await login_picture(again);
    assert.ok(community.includes(next.src), `not a community picture: ${next.src}`);
    // Served by the stand-ins over HTTPS: their certificate is trusted in test builds only.
    assert.ok(next.width > 0, `the community picture did not load: ${next.src}`);
    await wait_for(async () => (await login_picture(again)).visible === "1", "the picture to fade in");
    await screenshot(again, "login-page-community-picture");
    assert.equal(launcher.browser_opens(), 0);
  },
  { standins: true },
);

launcher_test(
  "signing in goes through the browser with its progress, and the next start restores the session without it",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    await watch_login_states(browser);
    await click(browser, "Se connecter avec Microsoft");
    await wait_signed_in(browser, default_player.name);

    // The first state is the page before the click.
    const states = (await seen_login_states(browser)).slice(1);
    const waiting = states.filter((state) => !state.signed_in);
    assert.ok(waiting.length > 0, "the waiting page was never shown");
    for (const state of waiting) {
      assert.equal(state.heading, "Un instant");
      assert.equal(state.cancel, true, 'no "Annuler" while the sign-in runs');
    }
    // Each step of the sign-in, in order. Steps that come close together may show as one, and the
    // last ones may arrive with the signed-in page, so only the wait for Microsoft is sure to show.
    const steps = [
      [4, "Chargement…"],
      [4, "En attente de la connexion Microsoft"],
      [20, "Connexion à Xbox Live"],
      [40, "Vérification du compte Xbox"],
      [60, "Connexion à Minecraft"],
      [80, "Récupération du profil"],
      [100, "Connecté"],
    ].map(([percent, label]) => JSON.stringify({ percent, label }));
    const shown = waiting.map(({ percent, label }) => JSON.stringify({ percent, label }));
    const positions = shown.map((step) => steps.indexOf(step));
    assert.ok(
      positions.every((position, i) => position > (i === 0 ? -1 : positions[i - 1])),
      shown.join("\n"),
    );
    assert.ok(shown.includes(steps[1]), shown.join("\n"));

    // The browser went from the authorize page through the launcher's listener to the site.
    assert.equal(launcher.browser_opens(), 1);
    const loads = launcher.browser_lines().filter((line) => line !== "open");
    assert.match(loads[0], /^302 https:\/\/127\.0\.0\.1:\d+\/consumers\/oauth2\/v2\.0\/authorize$/);
    assert.match(loads[1], /^302 http:\/\/localhost:\d+\/$/);
    assert.match(loads.at(-1) ?? "", /^200 https:\/\/127\.0\.0\.1:\d+\/login-success$/);

    const sidebar = await sidebar_text(browser);
    for (const entry of ["Accueil", "Actualités", "Saisons", "Mon parcours", "Logs"]) {
      assert.ok(sidebar.includes(entry), `no "${entry}" entry`);
    }
    const main = await browser.$("main#accueil").getElement();
    assert.equal(await main.isExisting(), true);
    // The first sign-in in a data folder offers to import the game's settings.
    await screenshot(browser, "welcome-dialog");
    await leave_welcome(browser);
    await screenshot(browser, "signed-in");

    await launcher.restart();
    await wait_signed_in(launcher.browser, default_player.name);
    assert.equal(launcher.browser_opens(), 1, "the restore opened the browser");
  },
  { standins: true },
);
