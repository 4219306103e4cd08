// The page bridge end to end: commands answered through the envelope, the dispatcher's exact
// refusals, native events reaching the page, keys in the order the native side wrote them, and
// only the events the page listens to.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";
import { button } from "./ui.mjs";

/** @import { Browser, Envelope, Launcher } from "./types.js" */

// The settings record as the native side writes it.
const settings_keys = [
  "ramMinMb",
  "ramMaxMb",
  "jvmArgs",
  "javaPath",
  "fullscreen",
  "windowWidth",
  "windowHeight",
  "autoConnect",
  "minimizeWhilePlaying",
  "openLogsOnLaunch",
  "gameDir",
  "betaChannel",
  "staffRank",
  "personalModsEnabled",
  "importOffered",
];

const memory_refused = "La mémoire maximale doit être comprise entre 512 Mo et 64 Go.";
const game_dir_refused = "Le dossier du jeu doit être un chemin absolu.";

// Records every event the native side sends (its payload text, and the keys the page reads from
// it), then hands it on to the page's own dispatcher.
/** @param {Browser} browser */
async function record_events(browser) {
  await browser.execute(() => {
    window.__e2e_events = [];
    const page_dispatch = window.__quorvel_event;
    if (!page_dispatch) throw new Error("the page's bridge takes no events");
    window.__quorvel_event = (name, payload_json) => {
      const payload = /** @type {Record<string, unknown>} */ (JSON.parse(payload_json));
      window.__e2e_events.push({ name, payload, keys: Object.keys(payload) });
      page_dispatch(name, payload_json);
    };
  });
}

/** @param {Browser} browser */
async function game_log_events(browser) {
  const events = /** @type {Window["__e2e_events"]} */ (JSON.parse(await browser.execute(() => JSON.stringify(window.__e2e_events))));
  return events.filter((event) => event.name === "game-log");
}

// Posts a raw {kind: "listen" | "unlisten"} as the page's listen does.
/**
 * @param {Browser} browser
 * @param {"listen" | "unlisten"} kind
 * @param {string} event
 */
async function subscription(browser, kind, event) {
  const reply = await browser.execute((kind, event) => window.webkit.messageHandlers.quorvel.postMessage({ kind, event }), kind, event);
  assert.deepEqual(JSON.parse(reply), { ok: true, value: true });
}

// Saves settings that the settings check refuses, which writes the reason to the launcher log.
/**
 * @param {Launcher} launcher
 * @param {Record<string, unknown>} change
 * @param {string} reason
 */
async function refuse_settings(launcher, change, reason) {
  const current = /** @type {Envelope<Record<string, unknown>>} */ (await launcher.invoke("get_settings"));
  assert.equal(current.ok, true);
  const settings = current.value;
  const refused = await launcher.invoke("save_settings", { settings: { ...settings, ...change } });
  assert.deepEqual(refused, { ok: false, error: { kind: "operation_failed", message: reason } });
  return `Erreur : paramètres refusés : ${reason}`;
}

/**
 * @param {Browser} browser
 * @param {string} text
 */
async function wait_for_line(browser, text) {
  return wait_for(
    async () => (await game_log_events(browser)).find((event) => event.payload.text === text),
    `the game-log event "${text}"`,
  ).catch(async (error) => {
    if (error instanceof Error) error.message += `; game-log events received: ${JSON.stringify(await game_log_events(browser))}`;
    throw error;
  });
}

launcher_test("the web UI's invoke gets the settings and the version through the bridge", async (launcher) => {
  // The login page's footer asks the shell for the version.
  const footer = () =>
    launcher.browser.execute(() =>
      [...document.querySelectorAll("p")].map((p) => p.textContent.trim()).find((text) => text.startsWith("Quorvel Launcher")),
    );
  await wait_for(async () => (await footer()) === "Quorvel Launcher · 1.12.3", "the version in the footer");

  const envelope = /** @type {Envelope<{ ramMaxMb: number, ramMinMb: number }>} */ (await launcher.invoke("get_settings"));
  assert.equal(envelope.ok, true);
  assert.equal(envelope.value.ramMaxMb, 4096);
  assert.equal(envelope.value.ramMinMb, 2048);
});

launcher_test("calls the dispatcher cannot serve are refused with its exact texts", async (launcher) => {
  const refusal = (/** @type {string} */ key, /** @type {string} */ name) => `invalid args \`${key}\` for command \`${name}\`: `;
  const cases = [
    { name: "no_such_command", args: {}, error: "Command no_such_command not found" },
    {
      name: "set_staff_rank",
      args: { staff: "yes" },
      error: `${refusal("staff", "set_staff_rank")}invalid type: string "yes", expected a boolean`,
    },
    {
      name: "open_external",
      args: { url: 42 },
      error: `${refusal("url", "open_external")}invalid type: integer \`42\`, expected a string`,
    },
    {
      name: "set_staff_rank",
      args: {},
      error: `${refusal("staff", "set_staff_rank")}command set_staff_rank missing required key staff`,
    },
  ];
  for (const { name, args, error } of cases) {
    const envelope = await launcher.invoke(name, args);
    assert.deepEqual(envelope, { ok: false, error }, `${name} ${JSON.stringify(args)}`);
  }
});

launcher_test("a launcher-log line written natively reaches the page as a game-log event", async (launcher) => {
  const { browser } = launcher;
  await record_events(browser);
  await subscription(browser, "listen", "game-log");

  const line = await refuse_settings(launcher, { ramMaxMb: 100 }, memory_refused);
  const event = await wait_for_line(browser, line);
  assert.equal(event.payload.source, "launcher");
  assert.equal(typeof event.payload.at, "number");
  assert.deepEqual(event.keys, ["source", "text", "at"], "the payload's keys in the native order");
});

launcher_test("answers reach the page as text whose keys keep the native order", async (launcher) => {
  const read = (/** @type {string} */ name, /** @type {Record<string, unknown>} */ args) =>
    launcher.browser.execute(
      (name, args) =>
        window.webkit.messageHandlers.quorvel.postMessage({ kind: "invoke", name, args }).then((reply) => {
          const envelope = /** @type {{ ok: true, value: object } | { ok: false, error: object }} */ (JSON.parse(reply));
          const record = envelope.ok === true ? envelope.value : envelope.error;
          return { type: typeof reply, envelope: Object.keys(envelope), record: Object.keys(record) };
        }),
      name,
      args,
    );

  const settings = await read("get_settings", {});
  assert.deepEqual(settings, { type: "string", envelope: ["ok", "value"], record: settings_keys });

  const answer = /** @type {Envelope<Record<string, unknown>>} */ (await launcher.invoke("get_settings"));
  assert.equal(answer.ok, true);
  const current = answer.value;
  const refused = await read("save_settings", { settings: { ...current, ramMaxMb: 100 } });
  assert.deepEqual(refused, { type: "string", envelope: ["ok", "error"], record: ["kind", "message"] });
});

launcher_test("the shell sends only the events the page listens to", async (launcher) => {
  const { browser } = launcher;
  // The sign-in button shows once the page's stores have subscribed, the log store to game-log.
  await button(browser, "Se connecter avec Microsoft");
  await record_events(browser);
  const first = await refuse_settings(launcher, { ramMaxMb: 100 }, memory_refused);
  await wait_for_line(browser, first);

  await subscription(browser, "unlisten", "game-log");
  const unheard = await refuse_settings(launcher, { gameDir: "jeux" }, game_dir_refused);
  // Events go out in the order they are written: once a later line has arrived, the line
  // written while nobody listened would have arrived before it.
  await subscription(browser, "listen", "game-log");
  const last = await refuse_settings(launcher, { ramMaxMb: 100 }, memory_refused);
  await wait_for(
    async () => (await game_log_events(browser)).filter((event) => event.payload.text === last).length === 2,
    "the second memory refusal line",
  );
  const texts = (await game_log_events(browser)).map((event) => event.payload.text);
  assert.equal(texts.includes(unheard), false, `game-log events received: ${JSON.stringify(texts)}`);
});
