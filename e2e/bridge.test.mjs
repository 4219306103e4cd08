// The page bridge end to end: commands answered through the envelope, the dispatcher's exact
// refusals, and native events reaching the page.
import assert from "node:assert/strict";
import { launcher_test, wait_for } from "./harness.mjs";

launcher_test("the web UI's invoke gets the settings and the version through the bridge", async (launcher) => {
  // The login page's footer asks the shell for the version.
  const footer = () =>
    launcher.browser.execute(() =>
      [...document.querySelectorAll("p")].map((p) => p.textContent.trim()).find((text) => text.startsWith("Quorvel Launcher")),
    );
  await wait_for(async () => (await footer()) === "Quorvel Launcher · 1.12.3", "the version in the footer");

  const envelope = await launcher.invoke("get_settings");
  assert.equal(envelope.ok, true);
  assert.equal(envelope.value.ramMaxMb, 4096);
  assert.equal(envelope.value.ramMinMb, 2048);
});

launcher_test("calls the dispatcher cannot serve are refused with its exact texts", async (launcher) => {
  const refusal = (key, name) => `invalid args \`${key}\` for command \`${name}\`: `;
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
  // Records what the native side sends, then hands it on to the page's own dispatcher.
  await browser.execute(() => {
    window.__e2e_events = [];
    const page_dispatch = window.__quorvel_event;
    window.__quorvel_event = (name, payload) => {
      window.__e2e_events.push({ name, payload });
      page_dispatch(name, payload);
    };
    const subscription = { kind: "listen", event: "game-log" };
    return window.webkit.messageHandlers.quorvel.postMessage(subscription).then(() => true);
  });
  const { value: settings } = await launcher.invoke("get_settings");

  // Refused by the settings check, which writes the reason to the launcher log.
  const refused = await launcher.invoke("save_settings", { settings: { ...settings, ramMaxMb: 100 } });
  const reason = "La mémoire maximale doit être comprise entre 512 Mo et 64 Go.";
  assert.deepEqual(refused, { ok: false, error: { kind: "operation_failed", message: reason } });

  const line = `Erreur : paramètres refusés : ${reason}`;
  const received = async () =>
    JSON.parse(await browser.execute(() => JSON.stringify(window.__e2e_events))).filter(
      (event) => event.name === "game-log",
    );
  const event = await wait_for(
    async () => (await received()).find((event) => event.payload.text === line),
    "the game-log event",
  ).catch(async (error) => {
    error.message += `; game-log events received: ${JSON.stringify(await received())}`;
    throw error;
  });
  assert.equal(event.payload.source, "launcher");
  assert.equal(typeof event.payload.at, "number");
});
