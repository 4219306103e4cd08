// The window at its smallest (900 × 560), its default (1,100 × 700) and a large size, as a host
// sees it: the update card covers no control, a host's seven navigation entries are all shown
// (or the list shows that it goes on, once a crash notice takes room), and nothing makes the
// window scroll sideways.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, program, wait_for } from "./harness.mjs";
import {
  WINDOW_SIZES,
  button,
  clickable,
  host_player,
  install_game,
  leave_welcome,
  screenshot,
  set_window_size,
  sign_in,
  sign_in_as,
  wait_heading,
  wait_home_loaded,
  wait_sidebar_settled,
  wait_toasts_gone,
  write_failed_update,
} from "./ui.mjs";

/** @import { Browser } from "./types.js" */

// The update card is checked at the smallest and the default sizes; the large one is only pictured.
const [, , [large_width]] = WINDOW_SIZES;

const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-sizes-"));
after(() => rmSync(folder, { recursive: true, force: true }));

// The update card at its largest form, on every page.
const data = path.join(folder, "data");
write_failed_update(data);

// A game that stops at once with an error code: the play block then shows the crash notice.
const crash = path.join(folder, "crash");
writeFileSync(crash, "err [main/ERROR]: Partie de test arrêtée\nexit 1\n");

// The controls of the page that are at least partly in view (inside the window and inside every
// element that clips them) and that a click at the middle of that part does not reach, with what
// the click reaches instead. The update card's own controls and the toasts are left out.
const covered_controls = (/** @type {Browser} */ browser) =>
  browser.execute(() => {
    const controls = document.querySelectorAll("button, a[href], input, select, textarea");
    /** @type {string[]} */
    const covered = [];
    for (const control of controls) {
      if (control.closest("[aria-live=polite], [aria-label='Notifications'], [inert], [aria-hidden='true']")) continue;
      if (!control.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const box = control.getBoundingClientRect();
      let [left, top, right, bottom] = [box.left, box.top, box.right, box.bottom];
      for (let holder = control.parentElement; holder; holder = holder.parentElement) {
        const style = getComputedStyle(holder);
        if (style.overflowX === "visible" && style.overflowY === "visible") continue;
        const clip = holder.getBoundingClientRect();
        [left, top, right, bottom] = [
          Math.max(left, clip.left),
          Math.max(top, clip.top),
          Math.min(right, clip.right),
          Math.min(bottom, clip.bottom),
        ];
      }
      [left, top, right, bottom] = [Math.max(left, 0), Math.max(top, 0), Math.min(right, innerWidth), Math.min(bottom, innerHeight)];
      if (right - left < 4 || bottom - top < 4) continue;
      const hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
      if (!control.contains(hit)) {
        const name = (/** @type {Element | null} */ element) =>
          element ? (element.getAttribute("aria-label") ?? element.textContent.replace(/\s+/g, " ").trim().slice(0, 40)) : null;
        covered.push(`${name(control)} (under ${hit?.closest("[aria-live=polite]") ? "the update card" : name(hit)})`);
      }
    }
    return covered;
  });

// The scrolling areas that scroll sideways: the window and the page's main area.
const sideways = (/** @type {Browser} */ browser) =>
  browser.execute(() =>
    [document.documentElement, document.querySelector("main")]
      .filter((element) => element !== null)
      .filter((element) => element.scrollWidth > element.clientWidth)
      .map((element) => element.tagName),
  );

launcher_test(
  "the update card covers no control of the login and home pages at the smallest and default sizes",
  async (launcher) => {
    const { browser } = launcher;
    await wait_heading(browser, "Connexion");
    const card_ready = () =>
      wait_for(
        () => browser.execute(() => document.querySelector("[aria-live=polite]")?.textContent.includes("Mise à jour disponible")),
        "the update card with the newer release",
      );
    await card_ready();
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      if (width !== large_width) {
        assert.deepEqual(await covered_controls(browser), [], `login page at ${width} × ${height}`);
        assert.deepEqual(await sideways(browser), [], `login page at ${width} × ${height}`);
      }
      await screenshot(browser, `update-card-login-${width}`);
    }

    await launcher.set_minecraft_profile(host_player.id, host_player.name);
    await sign_in(launcher, host_player.name, { welcome: false });
    await leave_welcome(browser);
    await wait_sidebar_settled(browser);
    await wait_home_loaded(browser);
    await card_ready();
    await wait_toasts_gone(browser);
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      if (width !== large_width) {
        assert.deepEqual(await covered_controls(browser), [], `home page at ${width} × ${height}`);
        assert.deepEqual(await sideways(browser), [], `home page at ${width} × ${height}`);
        // The end of the page is reached above the card.
        await browser.execute(() => {
          const main = document.getElementById("accueil");
          if (!main) throw new Error("the home page has no main area");
          main.scrollTo(0, 1e6);
        });
        assert.deepEqual(await covered_controls(browser), [], `end of the home page at ${width} × ${height}`);
        await browser.execute(() => document.getElementById("accueil")?.scrollTo(0, 0));
      }
      await screenshot(browser, `update-card-home-${width}`);
    }
  },
  { standins: true, env: { QUORVEL_STANDIN_LAUNCHER_PACKAGE: program, XDG_DATA_HOME: data } },
);

// Each navigation entry: its label, whether its whole box shows (inside the window and inside the
// navigation's visible part), and on which side of the visible part it lies otherwise. With the
// fading edges ("above", "below" or "both") when the navigation marks any.
const navigation = (/** @type {Browser} */ browser) =>
  browser.execute(() => {
    const nav = /** @type {HTMLElement} */ (document.querySelector("aside nav"));
    const view = nav.getBoundingClientRect();
    const entries = [...nav.querySelectorAll("button")].map((entry) => {
      const box = entry.getBoundingClientRect();
      const shown = box.top >= view.top && box.bottom <= view.bottom && box.bottom <= innerHeight && box.right <= innerWidth;
      return { label: entry.textContent.replace(/\s+/g, " ").trim(), shown, side: box.top < view.top ? "above" : "below" };
    });
    return { entries, fade: nav.dataset.hiddenEntries ?? null, mask: getComputedStyle(nav).maskImage };
  });

launcher_test(
  "a host's seven entries show at every size, and the list shows that it goes on when a crash notice takes room",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, host_player);
    await wait_for(async () => (await navigation(browser)).entries.length === 7, "the host's seven entries");
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      const { entries, fade } = await navigation(browser);
      assert.deepEqual(
        entries.filter((entry) => !entry.shown),
        [],
        `at ${width} × ${height}`,
      );
      assert.equal(fade, null);
      assert.deepEqual(await sideways(browser), [], `at ${width} × ${height}`);
      await screenshot(browser, `sidebar-host-${width}`);
    }

    await set_window_size(browser, 1100, 700);
    await (await install_game(browser)).click();
    await wait_for(
      () =>
        browser.execute(() =>
          document.querySelector("aside")?.textContent.includes("Minecraft s'est arrêté de façon inattendue (code 1)."),
        ),
      "the crash notice",
    );
    await wait_sidebar_settled(browser);
    for (const [width, height] of WINDOW_SIZES) {
      await set_window_size(browser, width, height);
      // Every entry is shown, or the edge it lies behind fades out.
      const { entries, fade, mask } = await navigation(browser);
      for (const entry of entries.filter((entry) => !entry.shown)) {
        assert.ok(fade === entry.side || fade === "both", `${entry.label} is hidden ${entry.side} without a cue at ${width} × ${height}`);
        assert.notEqual(mask, "none");
      }
      assert.ok(await clickable(browser, await button(browser, "Voir les logs")), `"Voir les logs" at ${width} × ${height}`);
      await screenshot(browser, `sidebar-host-crash-notice-${width}`);
    }
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: crash } },
);
