// Installing the community's game from the play button through the real window, against the
// stand-in community API and the stand-in publisher mirror: the button reads "Installer", a click
// shows the progress fill moving through the install's stages, and the button then reads "Jouer".
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import { button, screenshot, sign_in_as, staff_player } from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const play_texts = ["Installer", "Mettre à jour", "Jouer", "Indisponible", "En cours…"];

// Records, from now on, each state of the play button: its text, or the fill's label and value
// while the game is being prepared. Read with seen_play_states.
/** @param {Browser} browser */
async function watch_play_button(browser) {
  await browser.execute((play_texts) => {
    /** @type {Window["__e2e_play_states"]} */
    const seen = (window.__e2e_play_states = []);
    const record = () => {
      const bar = document.querySelector('[role="progressbar"][aria-label="Préparation du jeu"]');
      const state = bar
        ? { label: bar.closest("button")?.textContent.replace(/\s+/g, " ").trim() ?? "", value: Number(bar.getAttribute("aria-valuenow")) }
        : {
            text:
              [...document.querySelectorAll("aside button")].map((b) => b.textContent.trim()).find((t) => play_texts.includes(t)) ?? null,
          };
      const last = seen.at(-1);
      if (!last || JSON.stringify(last) !== JSON.stringify(state)) seen.push(state);
    };
    new MutationObserver(record).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: ["aria-valuenow", "style"],
    });
    record();
  }, play_texts);
}

launcher_test(
  "the play button installs the game with a moving progress fill, then offers to play",
  async (launcher) => {
    const { browser } = launcher;
    // Each mirror body arrives in slow pieces, so the install lasts long enough to be watched.
    await launcher.set_mirror_pace(500);
    await sign_in_as(launcher, staff_player);
    const install = await button(browser, "Installer");
    await wait_for(async () => install.isEnabled(), "the install button to be enabled");
    await watch_play_button(browser);
    await install.click();

    await wait_for(
      () => browser.execute(() => window.__e2e_play_states.some((s) => "label" in s && s.label.startsWith("Téléchargement du jeu"))),
      "the game's download stage in the progress fill",
    );
    await screenshot(browser, "install-in-progress");
    await button(browser, "Jouer");

    const states = await browser.execute(() => window.__e2e_play_states);
    const fills = states.filter((s) => "label" in s);
    assert.ok(fills.length >= 3, JSON.stringify(states));
    // The fill starts with the placeholder, goes through the install's labels, never moves back.
    assert.match(fills[0].label, /^Préparation/);
    const labels = fills.map((s) => s.label.replace(/\s*\d+ %$/, ""));
    // Events reach the page in batches: the last stage, which is short, may come in the same batch
    // as the end of the install and never be drawn. The stages that are drawn come in order.
    const stages = ["Vérification du jeu", "Téléchargement du jeu", "Finalisation"];
    for (const stage of stages.slice(0, 2)) {
      assert.ok(labels.includes(stage), `${stage} in ${JSON.stringify(labels)}`);
    }
    const firsts = stages.map((stage) => labels.indexOf(stage)).filter((index) => index >= 0);
    assert.deepEqual(
      firsts,
      [...firsts].sort((a, b) => a - b),
      JSON.stringify(labels),
    );
    for (let i = 1; i < fills.length; i += 1) assert.ok(fills[i].value >= fills[i - 1].value, JSON.stringify(fills));
    assert.deepEqual(states.at(-1), { text: "Jouer" });
    await screenshot(browser, "install-done");
  },
  { standins: true },
);
