// The game output benchmark through the real launcher (scripts/bench-game-output.sh): the fake
// game prints LINES lines as fast as it can, the launcher's pumps take them to its log, its events
// and the game log file, and the page shows them. One launcher plays the game in PAIRS pairs of
// alternating order with cat copying the same output to a file (timed as a whole process); it
// prints the medians of the game's time from the "running" state to the "idle" state as the page
// receives them (which comes after every line of the game has been taken) against cat's, the
// spread of the pairs' ratios, the machine's load before and after, and the launcher process's
// memory before the first game and at its peak during the games.
//
//   QUORVEL_E2E_PROGRAM=<optimised test build>/Quorvel node e2e/game-output-bench.mjs
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import path from "node:path";
import { Launcher, present, processes_with_app_id, program, wait_for } from "./harness.mjs";
import { button, install_game, sign_in_as, staff_player } from "./ui.mjs";

/** @import { Browser } from "./types.js" */

const lines = Number(process.env.LINES || 200_000);
const pairs = Number(process.env.PAIRS || 5);
const run_timeout_ms = 600_000;

const folder = mkdtempSync(path.join(tmpdir(), "qv-bench-game-output-"));
const script = path.join(folder, "script");
writeFileSync(script, `fill ${lines} [12:00:00] [Render thread/INFO]: [System] [CHAT] a line of the game output, as long as most\\n\n`);
const game = path.join(path.dirname(program), "quorvel-fake-java");

/**
 * @param {number} pid
 * @param {string} field
 */
function memory_kb(pid, field) {
  const status = readFileSync(`/proc/${pid}/status`, "latin1");
  return Number(present(new RegExp(`${field}:\\s+(\\d+)`).exec(status), `${field} in the process's status`)[1]);
}

function cat_seconds() {
  const started = performance.now();
  const result = spawnSync("sh", ["-c", '"$1" | cat >"$2"', "sh", game, path.join(folder, "cat.log")], {
    env: { ...process.env, QUORVEL_FAKE_GAME_SCRIPT: script },
    stdio: "ignore",
  });
  if (result.status !== 0) throw new Error(`the fake game under cat ended with ${result.status}`);
  return (performance.now() - started) / 1000;
}

// Plays once; the page notes when each game state reaches it.
/** @param {Browser} browser */
async function launcher_seconds(browser) {
  await browser.execute(() => {
    window.__bench_states = [];
    window.__bench_listened ??= (() => {
      const dispatch = window.__quorvel_event;
      if (!dispatch) throw new Error("the page's bridge takes no events");
      window.__quorvel_event = (name, payload) => {
        if (name === "game-state")
          window.__bench_states.push([/** @type {{ phase: string }} */ (JSON.parse(payload)).phase, performance.now()]);
        dispatch(name, payload);
      };
      return true;
    })();
  });
  const play = await button(browser, "Jouer");
  await wait_for(async () => play.isEnabled(), "the play button to be enabled", run_timeout_ms);
  await play.click();
  const states = await wait_for(
    async () => {
      const seen = await browser.execute(() => window.__bench_states);
      return seen.some(([phase]) => phase === "idle") && seen;
    },
    "the game's end on the page",
    run_timeout_ms,
  );
  const at = (/** @type {string} */ phase) =>
    present(
      states.find(([seen]) => seen === phase),
      `the state ${phase}`,
    )[1];
  return (at("idle") - at("running")) / 1000;
}

const median = (/** @type {number[]} */ values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The load averages over 1, 5 and 15 minutes. The one after counts the benchmark's own work.
const load_text = () =>
  loadavg()
    .map((value) => value.toFixed(2))
    .join(" / ");
const load_before = loadavg()[0];
console.log(`Sortie du jeu par le lanceur entier (pompes, journal, événements, page), ${lines} lignes, contre cat vers un fichier`);
console.log(`Charge avant : ${load_text()} sur 1 / 5 / 15 min (${cpus().length} processeurs)`);

// Figures from a machine over half busy are skewed: cat, on one thread, loses more to the other
// work than the launcher's threads do.
function report_load() {
  const processors = cpus().length;
  const load = Math.max(load_before, loadavg()[0]);
  console.log(`Charge après : ${load_text()} sur 1 / 5 / 15 min, celle du banc comprise`);
  if (load > processors / 2) {
    console.log(
      `ATTENTION : machine chargée (${load.toFixed(1)}, plus de la moitié des ${processors} processeurs) : ` +
        "les rapports sont faussés, une référence à un seul fil y perd plus que les fils du lanceur ; " +
        "mesurez sur une machine calme, ou citez la charge à côté de chaque chiffre.",
    );
  } else if (load < processors / 4) {
    console.log("Machine calme (charge sous 1 pour 4 processeurs) : les chiffres se citent tels quels.");
  } else {
    console.log(`Charge modérée (${load.toFixed(1)} pour ${processors} processeurs) : citez-la à côté des chiffres.`);
  }
}

const launcher = new Launcher({ standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: script } });
try {
  await launcher.start();
  const { browser } = launcher;
  await sign_in_as(launcher, staff_player);
  await install_game(browser);
  const pid = present(
    processes_with_app_id(launcher.app_id).find(({ name }) => name === "Quorvel"),
    "the launcher's process",
  ).pid;
  const before_kb = memory_kb(pid, "VmRSS");
  // The peak from here on is the games' alone, not the install's.
  writeFileSync(`/proc/${pid}/clear_refs`, "5");

  // One warm-up of each side.
  await launcher_seconds(browser);
  cat_seconds();
  const launcher_times = [];
  /** @type {number[]} */
  const cat_times = [];
  // Even pairs start with the launcher, odd ones with cat.
  for (let pair = 0; pair < pairs; pair++) {
    if (pair % 2 === 1) cat_times.push(cat_seconds());
    launcher_times.push(await launcher_seconds(browser));
    if (pair % 2 === 0) cat_times.push(cat_seconds());
  }
  const launcher_median = median(launcher_times);
  const cat_median = median(cat_times);
  const ratios = launcher_times.map((seconds, pair) => seconds / cat_times[pair]);
  console.log(`Médianes de ${pairs} paires d'ordre alterné :`);
  console.log(`  lanceur, de l'état « running » à l'état « idle » sur la page : ${launcher_median.toFixed(3)} s`);
  console.log(`  cat vers un fichier : ${cat_median.toFixed(3)} s`);
  const spread = [Math.min(...ratios), median(ratios), Math.max(...ratios)].map((ratio) => ratio.toFixed(2));
  console.log(`  rapport : ${(launcher_median / cat_median).toFixed(2)} (paires : min – méd – max ${spread.join(" – ")})`);
  console.log(`  mémoire du lanceur : ${before_kb} Ko avant la première partie, au plus ${memory_kb(pid, "VmHWM")} Ko en jouant`);
  report_load();
} finally {
  await launcher.close();
  rmSync(folder, { recursive: true, force: true });
}
