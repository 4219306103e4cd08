// Steps through the web UI that several end-to-end tests share: finding what a user sees,
// signing in through the scripted browser, and screenshots of the real window.
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { main_window_id, program, wait_for } from "./harness.mjs";

/** @import { Browser, ChainablePromiseElement, Element, Launcher, Player } from "./types.js" */

// The player that the stand-ins give when a test chooses none.
export const default_player = { id: "069a79f444e94726a5befca90e38aaf5", name: "Notch" };

// Members of the stand-in community (their records are in its sample content): a staff member
// and a player with four seasons, one of them won.
export const staff_player = { id: "3f1c2a9e7b4d4e219a6f0c5d8e2b71a4", name: "Orvane" };
export const season_player = { id: "5b2e8c71d4a64b398f102c7e9d3a6f58", name: "Lunaria" };
// A host of the community: their record has a rank.
export const host_player = { id: "a7d04b5219c34f8eb2d65e9f1a0c3b87", name: "Aurore" };

// The smallest window, the default one and a large one.
/** @type {[number, number][]} */
export const WINDOW_SIZES = [
  [900, 560],
  [1100, 700],
  [1600, 1000],
];

// Makes `data` (the launcher's XDG_DATA_HOME) a data folder whose launcher was just updated to
// 1.13.0 but still runs 1.12.3: with the newer release on offer, the update card shows both the
// failed update and the newer one, its largest form.
/** @param {string} data */
export function write_failed_update(data) {
  const updater = path.join(data, "com.quorvel.portal", "updater");
  mkdirSync(updater, { recursive: true });
  writeFileSync(path.join(updater, "pending.json"), JSON.stringify({ from: "1.12.3", to: "1.13.0", startedAt: Date.now() }));
}

/** @param {string} id */
export function dashed(id) {
  return `${id.slice(0, 8)}-${id.slice(8, 12)}-${id.slice(12, 16)}-${id.slice(16, 20)}-${id.slice(20)}`;
}

// A button by its accessible name: its aria-label, else its text (as written, whatever the CSS
// does to its case).
/**
 * @param {Browser} browser
 * @param {string} name
 */
export async function button(browser, name) {
  const reference = await wait_for(
    () =>
      browser.execute(
        (name) =>
          [...document.querySelectorAll("button")].find(
            (b) => b.getAttribute("aria-label") === name || (!b.hasAttribute("aria-label") && b.textContent.trim() === name),
          ) ?? null,
        name,
      ),
    `the button "${name}"`,
  );
  return browser.$(reference);
}

/**
 * @param {Browser} browser
 * @param {string} name
 */
export async function click(browser, name) {
  await (await button(browser, name)).click();
}

/**
 * Clicks the tab whose caption starts with `caption` (the tabs' captions end with their counts).
 * @param {Browser} browser
 * @param {string} caption
 */
export async function click_tab(browser, caption) {
  const tab = await wait_for(
    () =>
      browser.execute(
        (caption) =>
          [.../** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[role="tab"]'))].find((t) =>
            t.textContent.trim().startsWith(caption),
          ) ?? null,
        caption,
      ),
    `the tab "${caption}"`,
  );
  await browser.$(tab).click();
}

// The page's heading as written (the display style shows it in capitals).
/** @param {Browser} browser */
export async function heading(browser) {
  return browser.execute(() => document.querySelector("h1")?.textContent.trim() ?? null);
}

/**
 * @param {Browser} browser
 * @param {string} text
 */
export async function wait_heading(browser, text) {
  await wait_for(async () => (await heading(browser)) === text, `the heading "${text}"`);
}

// The text of the signed-in layout's sidebar, or "" while it is not shown.
/** @param {Browser} browser */
export async function sidebar_text(browser) {
  return browser.execute(() => document.querySelector("aside")?.textContent.replace(/\s+/g, " ") ?? "");
}

// The account card's row: the player's name and rank badge, or "Connexion…" while switching.
/** @param {Browser} browser */
export async function account_card_text(browser) {
  return browser.execute(() => {
    const row = document.querySelector('aside [class*="bg-qv-bg/40"]');
    return row ? row.textContent.replace(/\s+/g, " ").trim() : "";
  });
}

/**
 * @param {Browser} browser
 * @param {string} name
 */
export async function wait_signed_in(browser, name) {
  await wait_for(async () => (await sidebar_text(browser)).includes(name), `the signed-in layout for ${name}`);
}

// Records, from now on, each state the login page shows while a sign-in runs: its heading, the
// progress bar's value and label, and whether "Annuler" is offered. Read with seen_login_states.
/** @param {Browser} browser */
export async function watch_login_states(browser) {
  await browser.execute(() => {
    /** @type {E2eLoginState[]} */
    const seen = (window.__e2e_login_states = []);
    const record = () => {
      const bar = document.querySelector('[role="progressbar"][aria-label="Connexion"]');
      const state = {
        heading: document.querySelector("h1")?.textContent.trim() ?? null,
        percent: bar ? Number(bar.getAttribute("aria-valuenow")) : null,
        label: bar ? bar.parentElement?.querySelector("p")?.textContent.trim() : null,
        cancel: [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Annuler"),
        signed_in: document.querySelector("aside") !== null,
      };
      const last = seen.at(-1);
      if (!last || JSON.stringify(last) !== JSON.stringify(state)) seen.push(state);
    };
    new MutationObserver(record).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: ["aria-valuenow"],
    });
    record();
  });
}

/** @param {Browser} browser */
export async function seen_login_states(browser) {
  return browser.execute(() => window.__e2e_login_states);
}

// Toasts leave after a few seconds, which a loaded machine can outlast between two looks: from
// this call on, the text of every toast shown is kept, and `wait_toast` waits for one of them.
/** @param {Browser} browser */
export async function watch_toasts(browser) {
  await browser.execute(() => {
    /** @type {string[]} */
    const seen = (window.__e2e_toasts = []);
    const record = () => {
      for (const toast of document.querySelectorAll('[role="status"], [role="alert"]')) {
        const text = toast.textContent.replace(/\s+/g, " ").trim();
        if (text && !seen.includes(text)) seen.push(text);
      }
    };
    new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true });
    record();
  });
}

/**
 * @param {Browser} browser
 * @param {string} text
 */
export async function wait_toast(browser, text) {
  return wait_for(
    async () => (await browser.execute(() => window.__e2e_toasts)).some((shown) => shown.includes(text)),
    `the notice "${text}"`,
  );
}

// Signs in from the login page through the scripted browser and waits for the signed-in layout,
// settled. At the first sign-in in a data folder, the welcome dialog comes up: it is left with
// "C'est parti !" unless `welcome` is false.
/**
 * @param {Launcher} launcher
 * @param {string} [name]
 * @param {{ welcome?: boolean }} [options]
 */
export async function sign_in(launcher, name = default_player.name, { welcome = true } = {}) {
  const { browser } = launcher;
  await wait_heading(browser, "Connexion");
  await click(browser, "Se connecter avec Microsoft");
  await wait_signed_in(browser, name);
  if (welcome) await leave_welcome(browser);
  await wait_sidebar_settled(browser);
}

// A click goes to the place where its element was a moment before: the element must not move in
// between. The foot of the sidebar (account card, play button) moves while what it shows comes
// in after a sign-in or a change of account: the player's record (the rank's badge, and the
// notice that the game is reserved to the season's players, shown until the record says
// otherwise), the game's status (the version line) and the player's picture (hidden when it fails).
// Every player that the tests sign in as may play: once all of that has come, the play button
// is enabled. While the game is busy, the settings button beside it slides away; it slides back
// in (a CSS transition) when the play button is enabled again.
/** @param {Browser} browser */
export async function wait_sidebar_settled(browser) {
  await wait_for(
    () =>
      browser.execute(() => {
        const aside = document.querySelector("aside");
        if (!aside) return false;
        const buttons = [...aside.querySelectorAll("button")];
        const settings = buttons.findIndex((b) => b.getAttribute("aria-label") === "Paramètres");
        const play = buttons[settings - 1];
        const pictures = [.../** @type {NodeListOf<HTMLImageElement>} */ (aside.querySelectorAll('[class*="bg-qv-bg/40"] img'))];
        return (
          play !== undefined &&
          !play.disabled &&
          buttons[settings].parentElement?.getAnimations().length === 0 &&
          pictures.every((picture) => picture.complete)
        );
      }),
    "the sidebar to settle (the player's record, the game's status, the picture and the settings button)",
  );
}

// The welcome dialog is centred: it moves when the search for other launchers' settings ends.
/** @param {Browser} browser */
export async function leave_welcome(browser) {
  await wait_for(
    () =>
      browser.execute(() => {
        const dialog = document.querySelector('[role="dialog"]');
        return dialog !== null && !dialog.textContent.includes("Recherche…");
      }),
    "the welcome dialog's search for other launchers to end",
  );
  await click(browser, "C'est parti !");
  await wait_for(
    async () => !(await browser.execute(() => document.querySelector('[role="dialog"]') !== null)),
    "the welcome dialog to close",
  );
}

// The home page once its feed (the hero's heading) and the latest winners have come: each of
// them moves what comes after it when it does.
/** @param {Browser} browser */
export async function wait_home_loaded(browser) {
  await wait_for(
    () =>
      browser.execute(
        () =>
          document.querySelector("main section h1") !== null &&
          [...document.querySelectorAll("main aside h2")].some((h) => h.textContent.trim() === "Derniers gagnants"),
      ),
    "the home page's feed and latest winners",
  );
}

// Opens a page from the sidebar's navigation and waits for its heading.
/**
 * @param {Browser} browser
 * @param {string} entry
 * @param {string} title
 */
export async function open_page(browser, entry, title) {
  await click(browser, entry);
  await wait_heading(browser, title);
}

// The account card's name button, which opens and closes its menu.
/** @param {Browser} browser */
export async function toggle_account_menu(browser) {
  const reference = await wait_for(
    () => browser.execute(() => /** @type {HTMLButtonElement | null} */ (document.querySelector("aside button[aria-expanded]"))),
    "the account card's name button",
  );
  await browser.$(reference).click();
}

// Records, from now on, each state of the account card's row: its text, whether it offers
// "Annuler" and whether it is dimmed. Read with seen_card_states.
/** @param {Browser} browser */
export async function watch_account_card(browser) {
  await browser.execute(() => {
    /** @type {E2eCardState[]} */
    const seen = (window.__e2e_card_states = []);
    const record = () => {
      const row = document.querySelector('aside [class*="bg-qv-bg/40"]');
      if (!row) return;
      const state = {
        text: row.textContent.replace(/\s+/g, " ").trim(),
        cancel: [...row.querySelectorAll("button")].some((b) => b.textContent.trim() === "Annuler"),
        dimmed: row.querySelector(".opacity-50") !== null,
      };
      const last = seen.at(-1);
      if (!last || JSON.stringify(last) !== JSON.stringify(state)) seen.push(state);
    };
    new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    record();
  });
}

/** @param {Browser} browser */
export async function seen_card_states(browser) {
  return browser.execute(() => window.__e2e_card_states);
}

// Resizes the window to `width` by `height` CSS pixels and waits for the page to see that size.
// The launcher refuses less than 900 by 560; the X screen bounds the largest (Launcher's screen).
/**
 * @param {Browser} browser
 * @param {number} width
 * @param {number} height
 */
export async function set_window_size(browser, width, height) {
  await browser.setWindowSize(width, height);
  await wait_for(
    () => browser.execute((w, h) => window.innerWidth === w && window.innerHeight === h, width, height),
    `a window of ${width} by ${height}`,
  );
}

// How far the page and its main area reach beyond the window's width and the main area's own
// (0 each when nothing scrolls sideways).
/** @param {Browser} browser */
export async function sideways_overflow(browser) {
  return browser.execute(() => {
    const main = document.querySelector("main");
    return {
      page: Math.max(0, (document.scrollingElement ?? document.documentElement).scrollWidth - window.innerWidth),
      main: main ? Math.max(0, main.scrollWidth - main.clientWidth) : 0,
    };
  });
}

// A screenshot of the real window into $QUORVEL_E2E_SHOTS/<name>.png, when that is set. Taken
// once the fonts have loaded, the transitions (at most 500 ms) have ended and two frames have
// been drawn: the window's paint lags the page's content.
// The web view answers a screenshot after its next drawing; a page drawn on the CPU with nothing
// left to draw makes none, and the request would wait for ever: a pixel in a corner moves at every
// frame while it is taken. It is drawn (at 1 % opacity) and moved from script: an invisible square
// moved by an animation left some pages without a new drawing.
/**
 * @param {Browser} browser
 * @param {string} name
 */
export async function screenshot(browser, name) {
  const folder = process.env.QUORVEL_E2E_SHOTS;
  if (!folder) return;
  await browser.executeAsync((done) => {
    void document.fonts.ready.then(() => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done())), 600));
  });
  mkdirSync(folder, { recursive: true });
  await browser.execute(() => {
    const mover = document.createElement("div");
    mover.id = "qv-e2e-screenshot-mover";
    mover.style.cssText =
      "position: fixed; left: 0; top: 0; width: 1px; height: 1px; opacity: 0.01; pointer-events: none; background: white";
    document.body.append(mover);
    let frame = 0;
    const move = () => {
      mover.style.transform = `translateX(${frame++ % 2}px)`;
      window.__qv_e2e_screenshot_frame = requestAnimationFrame(move);
    };
    move();
  });
  try {
    await browser.saveScreenshot(path.join(folder, `${name}.png`));
  } finally {
    await browser.execute(() => {
      cancelAnimationFrame(window.__qv_e2e_screenshot_frame);
      document.getElementById("qv-e2e-screenshot-mover")?.remove();
    });
  }
}

// Signs in as `player` of the stand-in community and waits for the signed-in layout.
/**
 * @param {Launcher} launcher
 * @param {Player} player
 */
export async function sign_in_as(launcher, player) {
  await launcher.set_minecraft_profile(player.id, player.name);
  await sign_in(launcher, player.name);
}

// Installs the game from the play button and waits until it offers to play; gives that button.
/** @param {Browser} browser */
export async function install_game(browser) {
  const install = await button(browser, "Installer");
  await wait_for(async () => install.isEnabled(), "the install button to be enabled");
  await install.click();
  const play = await button(browser, "Jouer");
  await wait_sidebar_settled(browser);
  return play;
}

// The text of the elements that `selector` finds in the page's main area, as written (whatever
// the CSS does to its case), white space folded.
/**
 * @param {Browser} browser
 * @param {string} selector
 */
export async function texts(browser, selector) {
  return browser.execute(
    (selector) => [...document.querySelectorAll(`main ${selector}`)].map((element) => element.textContent.replace(/\s+/g, " ").trim()),
    selector,
  );
}

// Clicks the button named `name` inside the element that `selector` finds and whose text
// includes `text` (a card among others).
/**
 * @param {Browser} browser
 * @param {string} selector
 * @param {string} text
 * @param {string} name
 */
export async function click_within(browser, selector, text, name) {
  const reference = await wait_for(
    () =>
      browser.execute(
        (selector, text, name) => {
          const holder = [...document.querySelectorAll(`main ${selector}`)].find((element) =>
            element.textContent.replace(/\s+/g, " ").includes(text),
          );
          return holder
            ? ([...holder.querySelectorAll("button")].find((b) => b.textContent.replace(/\s+/g, " ").trim() === name) ?? null)
            : null;
        },
        selector,
        text,
        name,
      ),
    `the button "${name}" in "${text}"`,
  );
  await browser.$(reference).click();
}

// A button of the open dialog, by its text, once it shows.
/**
 * @param {Browser} browser
 * @param {string} name
 */
export async function dialog_button(browser, name) {
  const reference = await wait_for(
    () =>
      browser.execute(
        (name) =>
          [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll('[role="dialog"] button'))].find(
            (b) => b.textContent.trim() === name,
          ) ?? null,
        name,
      ),
    `the dialog's button "${name}"`,
  );
  return browser.$(reference);
}

// Clicks the button named `name` in the open dialog (the page behind may have one of that name).
/**
 * @param {Browser} browser
 * @param {string} name
 */
export async function click_in_dialog(browser, name) {
  await (await dialog_button(browser, name)).click();
}

// Types into the focused element, as a keyboard does, one key at a time: a doubled letter sent
// in one sequence reaches the page once.
/**
 * @param {Browser} browser
 * @param {string} text
 */
export async function type(browser, text) {
  for (const key of text) await browser.keys(key);
}

// Drops `file` on the launcher's window the way a file manager does (the drag tool built beside
// the program).
/**
 * @param {Launcher} launcher
 * @param {string} file
 */
export async function drop_on_window(launcher, file) {
  const tool = path.join(path.dirname(program), "quorvel-file-drag");
  await promisify(execFile)(tool, [await main_window_id(launcher.env.DISPLAY), file], { env: launcher.env });
}

// Where the keyboard is: the focused element's name (its aria-label, else its text, else its
// tag) and whether it lies inside the dialog that holds the keyboard (the last one opened).
/** @param {Browser} browser */
export async function keyboard_focus(browser) {
  return browser.execute(() => {
    const active = document.activeElement;
    const dialog = [...document.querySelectorAll('[role="dialog"]')].at(-1);
    const name = active?.getAttribute("aria-label") ?? (active?.textContent.replace(/\s+/g, " ").trim() || active?.tagName);
    return { name, in_dialog: dialog !== undefined && dialog.contains(active) };
  });
}

// Presses Tab (Shift+Tab when `backwards`) until the element named `name` has the focus.
/**
 * @param {Browser} browser
 * @param {string} name
 * @param {{ backwards?: boolean, limit?: number }} [options]
 */
export async function tab_to(browser, name, { backwards = false, limit = 40 } = {}) {
  for (let presses = 0; presses < limit; ++presses) {
    if ((await keyboard_focus(browser)).name === name) return;
    await browser.keys(backwards ? ["Shift", "Tab"] : ["Tab"]);
  }
  throw new Error(`"${name}" is not reached with ${limit} presses of Tab`);
}

// Whether a click at the centre of the element lands on it: nothing is drawn over it there.
/**
 * @param {Browser} browser
 * @param {Element | ChainablePromiseElement} element
 */
export async function clickable(browser, element) {
  return browser.execute((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && element.contains(hit);
  }, element);
}

// Waits until no toast is left: they lie over the page for a few seconds, and wait, their time
// standing still, while a dialog leaves them no room.
/** @param {Browser} browser */
export async function wait_toasts_gone(browser) {
  await wait_for(
    () => browser.execute(() => document.querySelector('[aria-label="Notifications"]')?.childElementCount === 0),
    "the toasts to leave",
  );
}

// How far the main area is scrolled (`top`), how far it can be (`end`, 0 when the page fits the
// window), and how far the document is (`page`, which stays 0).
/** @param {Browser} browser */
export async function main_scroll(browser) {
  return browser.execute(() => {
    const main = document.querySelector("main");
    return {
      top: main?.scrollTop ?? 0,
      end: main ? main.scrollHeight - main.clientHeight : 0,
      page: (document.scrollingElement ?? document.documentElement).scrollTop,
    };
  });
}

// Waits until the page in the main area has its full height: its fonts are in, and its pictures
// (but those left to load when they come near the view), and its height holds over two frames.
// Gives its scroll then.
/** @param {Browser} browser */
export async function wait_main_settled(browser) {
  let last = -1;
  await wait_for(async () => {
    const height = await browser.executeAsync((/** @type {(height: number) => void} */ done) => {
      const main = document.querySelector("main");
      const bottom = main?.getBoundingClientRect().bottom ?? 0;
      const pictures = [...(main?.querySelectorAll("img") ?? [])].filter(
        (picture) => picture.loading !== "lazy" || picture.getBoundingClientRect().top < bottom,
      );
      if (document.fonts.status !== "loaded" || pictures.some((picture) => !picture.complete)) return done(-1);
      requestAnimationFrame(() => requestAnimationFrame(() => done(main?.scrollHeight ?? -1)));
    });
    const settled = height >= 0 && height === last;
    last = height;
    return settled;
  }, "the page's height to settle");
  return main_scroll(browser);
}
