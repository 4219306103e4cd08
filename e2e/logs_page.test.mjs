// The Logs page through the real window: the sign-in's "[connexion]" lines, in the launcher's
// colour, with no secret among them, the source filter, and the view's following of the end
// through window resizes.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import { button, click, open_page, screenshot, set_window_size, sign_in } from "./ui.mjs";

/** @import { Browser } from "./types.js" */

// The log view's rows: time, level and message as shown, and whether the row is drawn in the
// theme's blue. Null while the view is empty, with its text.
/** @param {Browser} browser */
function log_view(browser) {
  return browser.execute(() => {
    const view = document.querySelector('[role="log"]');
    if (!view) throw new Error("the page shows no log view");
    const probe = document.createElement("span");
    probe.style.color = "var(--color-qv-blue)";
    document.body.append(probe);
    const blue = getComputedStyle(probe).color;
    probe.remove();
    const rows = [...view.children].filter((row) => row.tagName === "DIV");
    return {
      text: view.textContent.trim(),
      rows: rows.map((row) => ({
        time: row.children[0].textContent,
        level: row.children[1].textContent,
        message: row.children[2].textContent.trim(),
        blue: getComputedStyle(row).color === blue,
      })),
    };
  });
}

const pressed = (/** @type {Browser} */ browser, /** @type {string} */ label) =>
  browser.execute(
    (label) =>
      [...document.querySelectorAll('[aria-label="Filtrer les logs"] button')]
        .find((b) => b.textContent.trim() === label)
        ?.getAttribute("aria-pressed"),
    label,
  );

const empty_text = "Rien pour l'instant. Les logs se remplissent quand vous installez ou lancez le jeu.";

launcher_test(
  "the Logs page shows the sign-in's lines and filters them by source",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await open_page(browser, "Logs", "Logs");

    // In the order the sign-in wrote them (others may come between).
    const expected = [
      /^\[connexion\] Ouverture du navigateur pour la connexion Microsoft…$/,
      /^\[connexion\] Serveur de redirection local en écoute sur le port \d+$/,
      /^\[connexion\] Jetons Microsoft reçus$/,
      /^\[connexion\] Xbox Live OK$/,
      /^\[connexion\] XSTS OK$/,
      /^\[connexion\] Minecraft Services OK$/,
      /^\[connexion\] Profil récupéré : Notch \(/,
    ];
    const { rows } = await wait_for(async () => {
      const view = await log_view(browser);
      return view.rows.some((row) => expected.at(-1)?.test(row.message)) && view;
    }, "the sign-in's lines");
    let next = 0;
    for (const row of rows) if (next < expected.length && expected[next].test(row.message)) ++next;
    assert.equal(next, expected.length, `missing ${expected[next]} in:\n${rows.map((row) => row.message).join("\n")}`);
    const connexion = rows.filter((row) => row.message.startsWith("[connexion]"));
    for (const row of connexion) {
      assert.equal(row.blue, true, `not in the launcher's colour: ${row.message}`);
      // Two-digit hours, minutes and seconds as the "fr-CA" locale writes them.
      assert.match(row.time, /^\d{2}\D+\d{2}\D+\d{2}\D*$/);
    }
    const shown = rows.map((row) => row.message).join("\n");
    for (const secret of ["standin-code", "standin-refresh", "standin-microsoft-access", "eyJ-standin"]) {
      assert.equal(shown.includes(secret), false, `a secret reached the log: ${secret}`);
    }
    assert.equal(await pressed(browser, "Tout"), "true");
    await screenshot(browser, "logs-page");

    // Only launcher lines so far: the game's filter shows the empty text.
    await click(browser, "Minecraft");
    await wait_for(async () => (await log_view(browser)).text === empty_text, "the empty text");
    assert.equal(await pressed(browser, "Minecraft"), "true");
    assert.equal(await pressed(browser, "Tout"), "false");
    assert.equal(await (await button(browser, "Copier")).isEnabled(), false);
    assert.equal(await (await button(browser, "Effacer")).isEnabled(), true);

    await click(browser, "Launcher");
    const launcher_rows = await wait_for(async () => {
      const view = await log_view(browser);
      return view.rows.length > 0 && view.rows;
    }, "the launcher's lines");
    assert.ok(launcher_rows.length >= connexion.length);
    assert.ok(launcher_rows.every((row) => row.blue || /^(Erreur|Échec)/.test(row.message)));
    assert.equal(await (await button(browser, "Copier")).isEnabled(), true);
  },
  { standins: true },
);

// Game lines as the native side hands them to the page, through the page's event entry: every
// third one long enough to wrap, so that a change of width changes the content's height.
/**
 * @param {Browser} browser
 * @param {number} from
 * @param {number} count
 */
function add_game_lines(browser, from, count) {
  return browser.execute(
    (from, count) => {
      const dispatch = window.__quorvel_event;
      if (!dispatch) throw new Error("the page's bridge takes no events");
      for (let n = from; n < from + count; n += 1) {
        const text = `[12:00:00] [Render thread/INFO]: ligne ${n}${n % 3 === 0 ? " du jeu, assez longue pour passer à la ligne".repeat(4) : ""}`;
        dispatch("game-log", JSON.stringify({ source: "jeu", text, at: Date.now() }));
      }
    },
    from,
    count,
  );
}

// Where the view stands: its last row's message, whether it is scrolled to its very end, and
// whether "Revenir à la fin" is shown inside the window.
/** @param {Browser} browser */
function follow_state(browser) {
  return browser.execute(() => {
    const view = document.querySelector('[role="log"]');
    if (!view) throw new Error("the page shows no log view");
    const rows = [...view.children].filter((row) => row.tagName === "DIV");
    const back = [...document.querySelectorAll("main button")].find((b) => b.textContent.trim() === "Revenir à la fin");
    const box = back?.getBoundingClientRect();
    return {
      last: rows.at(-1)?.children[2].textContent.match(/ligne \d+/)?.[0] ?? null,
      at_end: view.scrollHeight - view.scrollTop - view.clientHeight <= 1,
      top: view.scrollTop,
      back: box ? box.bottom <= window.innerHeight && box.right <= window.innerWidth : false,
    };
  });
}

// Waits for the view to stand as `expected` says; a failure tells where it stood last.
/**
 * @param {Browser} browser
 * @param {Record<string, unknown>} expected
 * @param {string} what
 */
async function wait_follow(browser, expected, what) {
  /** @type {Record<string, unknown> | null} */
  let state = null;
  try {
    return await wait_for(async () => {
      state = await follow_state(browser);
      return Object.entries(expected).every(([key, value]) => state?.[key] === value) && state;
    }, what);
  } catch (error) {
    if (error instanceof Error) error.message += `: last seen ${JSON.stringify(state)}`;
    throw error;
  }
}

launcher_test(
  "the log view keeps to its end through window resizes, and offers to come back when scrolled away",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in(launcher);
    await open_page(browser, "Logs", "Logs");
    await add_game_lines(browser, 0, 90);
    await wait_follow(browser, { last: "ligne 89", at_end: true, back: false }, "the view at the end of the new lines");

    // Following: each resize keeps the view at its end, and so do the lines that come after.
    let next = 90;
    for (const [width, height] of [
      [900, 560],
      [1400, 900],
      [1000, 600],
    ]) {
      await set_window_size(browser, width, height);
      await wait_follow(browser, { at_end: true, back: false }, `the view at its end in a window of ${width} by ${height}`);
      await add_game_lines(browser, next, 10);
      next += 10;
      await wait_follow(browser, { last: `ligne ${next - 1}`, at_end: true, back: false }, `the end followed at ${width} by ${height}`);
    }
    await screenshot(browser, "logs-page-following");

    // Scrolled away from the end: resizes and new lines leave the view where it is, with the
    // way back shown.
    await browser.execute(() => {
      const view = document.querySelector('[role="log"]');
      if (!view) throw new Error("the page shows no log view");
      view.scrollTop = 0;
    });
    await wait_follow(browser, { top: 0, back: true }, "Revenir à la fin");
    for (const [width, height] of [
      [900, 560],
      [1300, 800],
    ]) {
      await set_window_size(browser, width, height);
      await add_game_lines(browser, next, 5);
      next += 5;
      const state = await wait_follow(browser, { last: `ligne ${next - 1}` }, `the new lines at ${width} by ${height}`);
      assert.deepEqual(
        { top: state.top, at_end: state.at_end, back: state.back },
        { top: 0, at_end: false, back: true },
        `at ${width} by ${height}`,
      );
    }
    await screenshot(browser, "logs-page-scrolled-away");

    await click(browser, "Revenir à la fin");
    await wait_follow(browser, { at_end: true, back: false }, "the view back at its end");
  },
  { standins: true },
);
