// The page outlives its web process: when that process dies, the launcher logs it and reloads
// the page, whose bridge answers commands and carries events again.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import { wait_heading } from "./ui.mjs";

/** @import { Envelope } from "./types.js" */

launcher_test("a killed web process brings the page back, logged, with working commands", async (launcher) => {
  await wait_heading(launcher.browser, "Connexion");
  const ready_before = launcher.ready_count();
  const victims = launcher.web_process_pids();
  assert.ok(victims.length > 0, "no web process found");
  for (const pid of victims) process.kill(pid, "SIGKILL");

  // The reloaded page says it is ready again, from a new process.
  await launcher.wait_ready(ready_before + 1);
  await wait_for(() => launcher.web_process_pids().some((pid) => !victims.includes(pid)), "a new web process");
  await launcher.reattach();
  await wait_heading(launcher.browser, "Connexion");

  const envelope = /** @type {Envelope<{ text: string }[]>} */ (await launcher.invoke("get_game_logs"));
  assert.equal(envelope.ok, true);
  const texts = envelope.value.map((line) => line.text);
  assert.ok(texts.includes("Le processus de la page s'est arrêté (plantage) : la page est rechargée."), JSON.stringify(texts));

  // Native events reach the new page: a refused setting writes its reason to the launcher log,
  // whose line comes to the page as a game-log event.
  const { browser } = launcher;
  await browser.execute(() => {
    window.__e2e_log_texts = [];
    const page_dispatch = window.__quorvel_event;
    if (!page_dispatch) throw new Error("the page's bridge takes no events");
    window.__quorvel_event = (name, payload_json) => {
      if (name === "game-log") window.__e2e_log_texts.push(/** @type {{ text: string }} */ (JSON.parse(payload_json)).text);
      page_dispatch(name, payload_json);
    };
  });
  const current = /** @type {Envelope<Record<string, unknown>>} */ (await launcher.invoke("get_settings"));
  assert.equal(current.ok, true);
  const settings = current.value;
  const refused = await launcher.invoke("save_settings", { settings: { ...settings, ramMaxMb: 100 } });
  assert.equal(refused.ok, false);
  const line = "Erreur : paramètres refusés : La mémoire maximale doit être comprise entre 512 Mo et 64 Go.";
  await wait_for(async () => (await browser.execute(() => window.__e2e_log_texts)).includes(line), "the game-log event");
});
