// The game output benchmark through the real launcher (scripts/bench-game-output.sh): the fake
// game prints LINES lines as fast as it can, the launcher's pumps take them to its log, its events
// and the game log file, and the page shows them. One launcher plays the game RUNS times,
// alternating with cat copying the same output to a file; it prints the medians of the game's
// time from the "running" state to the "idle" state as the page receives them (which comes after
// every line of the game has been taken) against cat's, and the launcher process's memory
// before the first game and at its peak during the games.
//
//   QUORVEL_E2E_PROGRAM=<optimised test build>/Quorvel node e2e/game-output-bench.mjs
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Launcher, processes_with_app_id, program, wait_for } from "./harness.mjs";
import { button, install_game, sign_in_as, staff_player } from "./ui.mjs";

const lines = Number(process.env.LINES || 200_000);
const runs = Number(process.env.RUNS || 5);
const run_timeout_ms = 600_000;

const folder = mkdtempSync(path.join(tmpdir(), "qv-bench-game-output-"));
const script = path.join(folder, "script");
writeFileSync(
  script,
  `fill ${lines} [12:00:00] [Render thread/INFO]: [System] [CHAT] a line of the game output, as long as most\\n\n`,
);
const game = path.join(path.dirname(program), "quorvel-fake-java");

function memory_kb(pid, field) {
  const status = readFileSync(`/proc/${pid}/status`, "latin1");
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]);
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
async function launcher_seconds(browser) {
  await browser.execute(() => {
    window.__bench_states = [];
    window.__bench_listened ??= (() => {
      const dispatch = window.__quorvel_event;
      window.__quorvel_event = (name, payload) => {
        if (name === "game-state") window.__bench_states.push([JSON.parse(payload).phase, performance.now()]);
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
  const at = (phase) => states.find(([seen]) => seen === phase)[1];
  return (at("idle") - at("running")) / 1000;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

const launcher = new Launcher({ standins: true, env: { QUORVEL_FAKE_GAME_SCRIPT: script } });
try {
  await launcher.start();
  const { browser } = launcher;
  await sign_in_as(launcher, staff_player);
  await install_game(browser);
  const pid = processes_with_app_id(launcher.app_id).find(({ name }) => name === "Quorvel").pid;
  const before_kb = memory_kb(pid, "VmRSS");
  // The peak from here on is the games' alone, not the install's.
  writeFileSync(`/proc/${pid}/clear_refs`, "5");

  // One warm-up of each side.
  await launcher_seconds(browser);
  cat_seconds();
  const launcher_times = [];
  const cat_times = [];
  for (let run = 0; run < runs; run++) {
    launcher_times.push(await launcher_seconds(browser));
    cat_times.push(cat_seconds());
  }
  const launcher_median = median(launcher_times);
  const cat_median = median(cat_times);
  console.log(`game output through the launcher, ${lines} lines, median of ${runs} runs:`);
  console.log(`  launcher, from the running state to the idle state on the page: ${launcher_median.toFixed(3)} s`);
  console.log(`  cat to a file: ${cat_median.toFixed(3)} s`);
  console.log(`  ratio: ${(launcher_median / cat_median).toFixed(2)}`);
  console.log(`  launcher memory: ${before_kb} kB before the first game, peak while playing ${memory_kb(pid, "VmHWM")} kB`);
} finally {
  await launcher.close();
  rmSync(folder, { recursive: true, force: true });
}
