// Playing through the real window, against the stand-ins, whose sample game's Java is the fake
// game: after the install, "Jouer" starts the game, the button reads "En cours…" while it runs,
// the Logs page shows the game's own lines (its access token masked), and the button reads
// "Jouer" again once the game has ended. The game runs until the test creates a file. A pipe
// where the launch writes the game's log and reads options.txt holds nothing up.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { launcher_test, wait_for } from "./harness.mjs";
import { button, click, install_game, open_page, screenshot, sign_in_as, staff_player } from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-game-"));
after(() => rmSync(folder, { recursive: true, force: true }));
// A game that prints a few lines, then runs until the test creates the file `quit`.
const game_script = (/** @type {string} */ name) => {
  const script = path.join(folder, `${name}-script`);
  const quit = path.join(folder, `${name}-quit`);
  writeFileSync(
    script,
    [
      "out [main/INFO]: Partie de test lancée",
      "out [main/INFO]: Setting user token {accessToken}",
      "err [main/WARN]: Avertissement de la partie de test",
      `wait-for ${quit}`,
      "out [Render thread/INFO]: Stopping!",
      "",
    ].join("\n"),
  );
  return { script, quit };
};
const { script, quit } = game_script("play");
const piped = game_script("pipes");

const log_text = (/** @type {Browser} */ browser) => browser.execute(() => document.querySelector('[role="log"]')?.textContent ?? "");

// Once the game runs, the Logs page's text with the game's own lines in it.
const game_lines_on_logs_page = async (/** @type {Browser} */ browser) => {
  await button(browser, "En cours…");
  await open_page(browser, "Logs", "Logs");
  return wait_for(async () => {
    const text = await log_text(browser);
    return text.includes("Avertissement de la partie de test") && text;
  }, "the game's lines on the Logs page");
};

launcher_test(
  "Jouer starts the game, its lines reach the Logs page, and the button follows the run",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    const play = await install_game(browser);
    await play.click();

    const shown = await game_lines_on_logs_page(browser);
    assert.ok(shown.includes("Partie de test lancée"), shown);
    assert.ok(shown.includes("Minecraft est lancé."), shown);
    assert.ok(shown.includes("Setting user token"), shown);
    assert.equal(shown.includes("eyJ-standin"), false, "the access token reached the log");
    await screenshot(browser, "game-running");

    writeFileSync(quit, "");
    await button(browser, "Jouer");
    await wait_for(async () => (await log_text(browser)).includes("Minecraft s'est fermé normalement."), "the game's end on the Logs page");
    await click(browser, "Minecraft");
    await wait_for(async () => (await log_text(browser)).includes("Stopping!"), "the game's last line");
    await screenshot(browser, "game-ended");
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: script } },
);

launcher_test(
  "Jouer starts the game with a pipe in the place of its log and of options.txt",
  async (launcher) => {
    const { browser } = launcher;
    await sign_in_as(launcher, staff_player);
    const play = await install_game(browser);
    const game = path.join(launcher.env.XDG_DATA_HOME, "com.quorvel.portal", "game");
    const game_log = path.join(game, "logs", "launcher.log");
    const options = path.join(game, "instance", "options.txt");
    for (const pipe of [game_log, options]) {
      mkdirSync(path.dirname(pipe), { recursive: true });
      rmSync(pipe, { force: true });
      execFileSync("mkfifo", [pipe]);
    }
    await play.click();

    const shown = await game_lines_on_logs_page(browser);
    assert.ok(shown.includes(`Le journal du jeu ${game_log} était un tube nommé : remplacé par un nouveau fichier.`), shown);
    assert.ok(shown.includes(`Pack de ressources non activé : ${options} est un tube nommé, laissé tel quel.`), shown);
    await screenshot(browser, "game-running-over-pipes");

    writeFileSync(piped.quit, "");
    await button(browser, "Jouer");
    assert.ok(lstatSync(game_log).isFile(), "the game's log is a file again");
    assert.ok(readFileSync(game_log, "utf8").includes("Avertissement de la partie de test"));
    assert.ok(lstatSync(options).isFIFO(), "options.txt was left as it was");
  },
  { standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: piped.script } },
);
