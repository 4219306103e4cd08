// What every end-to-end test stands on: the real launcher (a test build) driven through
// WebKitWebDriver, each test alone with its own X server, session bus, data and configuration
// folders and application identifier, all torn down when the test ends, failed or not.
import { execFile, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  appendFileSync,
  chmodSync,
  closeSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { request as https_request } from "node:https";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { Readable } from "node:stream";
import { promisify } from "node:util";
import { remote } from "webdriverio";

/** @import { ChildProcess } from "node:child_process" */
/** @import { Browser, Envelope, LauncherEnv, LauncherOptions, ProcessEntry, SecondStart, Truthy } from "./types.js" */

export const repo_root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const dist_dir = path.join(repo_root, "dist");
export const program = path.resolve(repo_root, process.env.QUORVEL_E2E_PROGRAM || "build/dev/Quorvel");
// Built beside the launcher.
export const standins_program = path.join(path.dirname(program), "quorvel-standins");

// The page as the launcher loads it.
export const page_uri = "app://localhost/index.html";

const bus_config = path.join(repo_root, "e2e/session-bus.conf");
const demo_script = path.join(repo_root, "scripts/demo.sh");
const scripted_browser = path.join(repo_root, "e2e/scripted-browser.mjs");
// Limits for a busy machine, where starting a launcher alone may take 25 s and a whole test
// nearly a minute: they only end what hangs, every wait ends on the state it waits for.
export const test_timeout_ms = 180_000;
const step_timeout_ms = 60_000;

/** @param {number} ms */
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check` until it gives a truthy value, which it returns; fails after `timeout_ms`.
/**
 * @template T
 * @param {() => T | Promise<T>} check
 * @param {string} what
 * @returns {Promise<Truthy<T>>}
 */
export async function wait_for(check, what, timeout_ms = step_timeout_ms) {
  const deadline = Date.now() + timeout_ms;
  for (;;) {
    const value = await check();
    // The checker narrows a truthy value of a type parameter to its non-null part only.
    if (value) return /** @type {Truthy<T>} */ (value);
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// `value`, which the caller relies on being there; fails naming `what` when it is null or undefined.
/**
 * @template T
 * @param {T} value
 * @param {string} what
 * @returns {NonNullable<T>}
 */
export function present(value, what) {
  if (value === null || value === undefined) throw new Error(`${what} is missing`);
  return value;
}

// The kernel hands out the ports of outgoing connections from its ephemeral range. A port given to a
// launcher or a driver is taken below that range, so the connections of the tests running beside
// it cannot land on it between this check and the moment it is bound.
function ephemeral_low() {
  try {
    return Number(readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/)[0]);
  } catch {
    return 32768;
  }
}

const listen_port_low = 10_000;
const listen_port_high = Math.max(listen_port_low + 1_000, ephemeral_low());

/**
 * @param {number} port
 * @returns {Promise<boolean>}
 */
function port_is_free(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.unref();
    server.on("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

// A port handed out stays claimed (a file in claims_dir) until its test ends: the redirect port is
// only bound when the test signs in, and a test running beside it must not be given it meanwhile.
// Claims older than any run are left over from a run that was killed.
const claims_dir = path.join(tmpdir(), "qv-e2e-ports");
const stale_claim_ms = 2 * 60 * 60 * 1000;

/** @param {number} port */
function claim_port(port) {
  const claim = path.join(claims_dir, String(port));
  try {
    if (Date.now() - statSync(claim).mtimeMs > stale_claim_ms) rmSync(claim, { force: true });
  } catch {
    // No claim yet.
  }
  try {
    closeSync(openSync(claim, "wx"));
    return claim;
  } catch {
    return null;
  }
}

// A free port, claimed for the test: its claim is added to `claims`, which the test removes when
// it ends.
/** @param {string[]} claims */
async function free_port(claims) {
  mkdirSync(claims_dir, { recursive: true });
  for (;;) {
    const port = listen_port_low + Math.floor(Math.random() * (listen_port_high - listen_port_low));
    const claim = claim_port(port);
    if (!claim) continue;
    if (await port_is_free(port)) {
      claims.push(claim);
      return port;
    }
    rmSync(claim, { force: true });
  }
}

// The NAME=value lines of a text, as an object.
/** @param {string} text */
function environment_lines(text) {
  return Object.fromEntries(
    text
      .split("\n")
      .filter((line) => /^[A-Z_][A-Z0-9_]*=/.test(line))
      .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
  );
}

/** @param {ChildProcess} child */
function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

/** @param {ChildProcess} child */
async function stop_child(child) {
  if (!child || exited(child)) return;
  child.kill("SIGTERM");
  const gone = new Promise((resolve) => child.once("exit", resolve));
  const timer = setTimeout(() => child.kill("SIGKILL"), 3_000);
  await gone;
  clearTimeout(timer);
}

// The first line a child writes on the given stream (Xvfb's display number, the bus address).
/**
 * @param {Readable} stream
 * @param {ChildProcess} child
 * @param {string} what
 * @returns {Promise<string>}
 */
function first_line(stream, child, what) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${what}: no answer`)), step_timeout_ms);
    stream.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end).trim());
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited (${code})`));
    });
  });
}

// What leads a program to the desktop session it was started from: its displays, its X
// authority, its session and accessibility buses, its keyring's control folder and its runtime
// folder. A test's processes get the test's own or none: nothing a test starts reaches the
// session of whoever runs the tests.
const desktop_session_variables = [
  "DISPLAY",
  "WAYLAND_DISPLAY",
  "WAYLAND_SOCKET",
  "XAUTHORITY",
  "DBUS_SESSION_BUS_ADDRESS",
  "DBUS_STARTER_ADDRESS",
  "DBUS_STARTER_BUS_TYPE",
  "AT_SPI_BUS_ADDRESS",
  "GNOME_KEYRING_CONTROL",
  "XDG_RUNTIME_DIR",
];

// This process's environment without the variables of its desktop session.
export function without_desktop_session() {
  const env = { ...process.env };
  for (const name of desktop_session_variables) delete env[name];
  return env;
}

// Processes whose environment holds one of the `variables` (NAME=value), whoever their parent is.
/** @param {string[]} variables */
function processes_with_variables(variables) {
  /** @type {ProcessEntry[]} */
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environment = readFileSync(`/proc/${entry}/environ`, "latin1").split("\0");
      if (!variables.some((variable) => environment.includes(variable))) continue;
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const state = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0];
      if (state !== "Z") found.push({ pid: Number(entry), name });
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

// Processes whose environment carries this test's application identifier: the launcher, its web
// processes and any second start, whoever their parent is.
/** @param {string} app_id */
export function processes_with_app_id(app_id) {
  return processes_with_variables([`QUORVEL_TEST_APP_ID=${app_id}`]);
}

// The main window's X identifier: of the top-level windows named "Quorvel" (GTK also makes a
// small hidden one that leads the application's windows), the largest.
/** @param {string} display */
export async function main_window_id(display) {
  const { stdout } = await promisify(execFile)("xwininfo", ["-display", display, "-root", "-children"]);
  const windows = [...stdout.matchAll(/^\s*(0x[0-9a-f]+) "Quorvel": .*?\s(\d+)x(\d+)[+-]/gm)].map(([, id, width, height]) => ({
    id,
    area: Number(width) * Number(height),
  }));
  if (windows.length === 0) throw new Error(`no window named Quorvel:\n${stdout}`);
  return windows.sort((a, b) => b.area - a.area)[0].id;
}

// Matches the lines WebKit writes for console messages of the error level, whatever their source
// (console API, JavaScript exceptions and unhandled rejections, network, security).
const console_error_line = /\bCONSOLE (?:[A-Z-]+ )?ERROR\b/;

export class Launcher {
  /** @type {LauncherEnv | undefined} */
  #env;
  /** @type {Browser | null} */
  #browser = null;

  // window_manager: an openbox on the test's display (minimize, focus);
  // standins: the stand-in services, their environment given to the launcher, and the scripted
  // browser (e2e/scripted-browser.mjs) as the default https handler of the test's folders;
  // screen: the X screen's size, which bounds the window's ("1600x1000" fits the largest window
  // that most tests ask for); env: more variables for the launcher (and the game it starts);
  // program_copy: the launcher runs from a copy in the test's folder (`this.program`), with a few
  // bytes added at its end so that it differs from the built program; "read-only": in a folder
  // that the launcher cannot write, as a player cannot write the folder of a system-wide install;
  // direct: the launcher is started as the desktop starts it, without a driver or session (a
  // release build, which takes no automation), `binary` being the program to start;
  // demo: start() makes a session that plays the user's: the test's bus, as a desktop's (with the
  // keyring when `keyring` is set), and a home of its own whose folders are at their default
  // places, with the scripted browser as its default browser; start_demo() then runs the launcher
  // as `make demo` does (scripts/demo.sh starts the stand-ins and its own bus, keyring and folders
  // under `this.demo_folder`, and the driver in the launcher's place).
  /** @param {LauncherOptions} [options] */
  constructor({
    window_manager = false,
    standins = false,
    keyring = false,
    screen = "1600x1000",
    env = {},
    program_copy = false,
    direct = false,
    binary = program,
    demo = false,
  } = {}) {
    this.demo = demo;
    this.extra_env = env;
    this.program_copy = program_copy;
    // What the driver starts: the program, or a script that starts it (a read-only copy's).
    /** @type {string | null} */
    this.start_command = null;
    this.direct = direct;
    this.program = binary;
    this.keyring = keyring;
    this.window_manager = window_manager;
    this.standins = standins;
    this.screen = screen;
    this.root = mkdtempSync(path.join(tmpdir(), "qv-e2e-"));
    this.demo_folder = path.join(this.root, "demo");
    this.app_id = `com.quorvel.portal.e2e${randomBytes(6).toString("hex")}`;
    this.ready_file = path.join(this.root, "ready");
    this.browser_journal = path.join(this.root, "browser-journal");
    this.output = "";
    /** @type {ChildProcess[]} */
    this.children = [];
    /** @type {string[]} */
    this.port_claims = [];
  }

  // The launcher's environment, set when it starts.
  get env() {
    if (!this.#env) throw new Error("the launcher has not started: it has no environment yet");
    return this.#env;
  }

  // The WebDriver session on the launcher's page, open once it has started (never for a direct start).
  get browser() {
    if (!this.#browser) throw new Error("the launcher has no WebDriver session (not started yet, or started directly)");
    return this.#browser;
  }

  // The same session, or null while there is none.
  get session() {
    return this.#browser;
  }

  async start() {
    if (!existsSync(this.program)) throw new Error(`${this.program} is missing: run \`make build\` first`);
    if (this.program_copy) {
      const built = this.program;
      this.program = path.join(this.root, "bin", "Quorvel");
      mkdirSync(path.dirname(this.program), { recursive: true });
      copyFileSync(built, this.program);
      appendFileSync(this.program, "copie de test\n");
      chmodSync(this.program, 0o755);
      if (this.program_copy === "read-only") {
        chmodSync(path.dirname(this.program), 0o555);
        // Root writes any folder: started by root, the launcher loses that right.
        if (process.getuid?.() === 0) {
          this.start_command = path.join(this.root, "start-without-override");
          const dropped = "-dac_override,-dac_read_search";
          writeFileSync(
            this.start_command,
            `#!/bin/sh\nexec setpriv --bounding-set=${dropped} --inh-caps=${dropped} -- '${this.program}' "$@"\n`,
          );
          chmodSync(this.start_command, 0o755);
        }
      }
    }
    const display = await this.#start_x_server();
    // A home of its own: the launcher looks there for other launchers' settings to import. The
    // demo's user has their folders at their default places in it.
    const home = path.join(this.root, "home");
    const runtime = path.join(this.root, "runtime");
    mkdirSync(runtime, { mode: 0o700 });
    const outside = without_desktop_session();
    if (this.demo) delete outside.GSETTINGS_BACKEND;
    this.#env = {
      ...outside,
      DISPLAY: display,
      // Set once the bus has started, with this environment.
      DBUS_SESSION_BUS_ADDRESS: "",
      XDG_RUNTIME_DIR: runtime,
      HOME: home,
      ...(this.demo
        ? {
            XDG_DATA_HOME: path.join(home, ".local", "share"),
            XDG_CONFIG_HOME: path.join(home, ".config"),
            XDG_CACHE_HOME: path.join(home, ".cache"),
          }
        : {
            XDG_DATA_HOME: path.join(this.root, "data"),
            XDG_CONFIG_HOME: path.join(this.root, "config"),
            XDG_CACHE_HOME: path.join(this.root, "cache"),
            GSETTINGS_BACKEND: "memory",
          }),
      NO_AT_BRIDGE: "1",
      QUORVEL_TEST_APP_ID: this.app_id,
      QUORVEL_TEST_READY_FILE: this.ready_file,
      ...this.extra_env,
    };
    this.env.DBUS_SESSION_BUS_ADDRESS = await this.#start_bus();
    mkdirSync(this.env.HOME, { recursive: true });
    if (this.keyring) await this.#start_keyring();
    if (this.standins || this.demo) {
      // Tests sign in side by side: each launcher listens for the browser on a port of its own.
      this.env.MICROSOFT_REDIRECT_PORT = String(await free_port(this.port_claims));
      this.#register_scripted_browser();
    }
    if (this.standins) Object.assign(this.env, await this.#start_standins());
    if (this.window_manager) await this.#start_window_manager();
    if (this.demo) return;
    if (this.direct) {
      const launcher = this.#spawn(this.program, []);
      present(launcher.stdout, "the launcher's output")
        .setEncoding("utf8")
        .on("data", (text) => (this.output += text));
      present(launcher.stderr, "the launcher's errors")
        .setEncoding("utf8")
        .on("data", (text) => (this.output += text));
      await wait_for(() => {
        if (exited(launcher)) throw new Error(`the launcher ended (${launcher.exitCode ?? launcher.signalCode})`);
        return this.ready_count() >= 1;
      }, "the page's ready message");
      return;
    }
    await this.#start_driver();
    await this.open_session();
  }

  /**
   * @param {string} command
   * @param {string[]} args
   * @param {import("node:child_process").StdioOptions} stdio
   * @param {NodeJS.ProcessEnv} env
   */
  #spawn(command, args, stdio = ["ignore", "pipe", "pipe"], env = this.#env ?? process.env) {
    const child = spawn(command, args, { env, stdio });
    this.children.push(child);
    return child;
  }

  async #start_x_server() {
    const x = this.#spawn(
      "Xvfb",
      // -noreset: a server resets when its last client leaves, and drops a client that connects
      // meanwhile (a restarted launcher) before answering it.
      ["-displayfd", "3", "-noreset", "-screen", "0", `${this.screen}x24`, "-nolisten", "tcp"],
      ["ignore", "ignore", "pipe", "pipe"],
      without_desktop_session(),
    );
    const display_pipe = x.stdio[3];
    if (!(display_pipe instanceof Readable)) throw new Error("Xvfb: no pipe for its display number");
    return `:${await first_line(display_pipe, x, "Xvfb")}`;
  }

  // The test's session bus, which starts no service on demand; the demo's user has a desktop's
  // session bus instead, which starts the services installed for it on demand (with the test's
  // environment: its display, runtime folder and home).
  async #start_bus() {
    const config = this.demo ? "--session" : `--config-file=${bus_config}`;
    const bus = this.#spawn("dbus-daemon", [config, "--nofork", "--print-address=1"]);
    return first_line(present(bus.stdout, "dbus-daemon's output"), bus, "dbus-daemon");
  }

  // A Secret Service with an unlocked login keyring on the test's own bus, for the signing key.
  async #start_keyring() {
    const keyring = this.#spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], ["pipe", "ignore", "pipe"]);
    present(keyring.stdin, "the keyring's input").end("test-keyring");
    const owned = () =>
      new Promise((resolve) =>
        execFile(
          "dbus-send",
          [
            "--session",
            "--print-reply",
            "--dest=org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner",
            "string:org.freedesktop.secrets",
          ],
          { env: this.env },
          (error, stdout) => resolve(!error && stdout.includes("boolean true")),
        ),
      );
    await wait_for(owned, "the Secret Service");
  }

  async #start_window_manager() {
    const started = path.join(this.root, "window-manager-started");
    this.#spawn("openbox", ["--sm-disable", "--startup", `touch "${started}"`], "ignore");
    await wait_for(() => existsSync(started), "the window manager");
  }

  // The stand-ins write NAME=value lines and close their output once they serve.
  async #start_standins() {
    const standins = this.#spawn(standins_program, []);
    present(standins.stderr, "the stand-ins' errors")
      .setEncoding("utf8")
      .on("data", (text) => (this.output += text));
    let text = "";
    const standins_output = present(standins.stdout, "the stand-ins' output");
    standins_output.setEncoding("utf8").on("data", (chunk) => (text += chunk));
    await new Promise((resolve, reject) => {
      standins_output.once("end", resolve);
      standins.once("error", reject);
    });
    const env = environment_lines(text);
    if (!env.QUORVEL_API_URL) throw new Error(`the stand-ins did not start: ${this.output}`);
    return env;
  }

  // GIO takes the default handler of x-scheme-handler/https from the configuration folder's
  // mimeapps.list and the application from the data folder.
  #register_scripted_browser() {
    const applications = path.join(this.env.XDG_DATA_HOME, "applications");
    mkdirSync(applications, { recursive: true });
    mkdirSync(this.env.XDG_CONFIG_HOME, { recursive: true });
    const quoted = (/** @type {string} */ text) => `"${text.replace(/["`$\\]/g, (c) => `\\${c}`)}"`;
    const exec = [process.execPath, scripted_browser, this.browser_journal].map(quoted).join(" ");
    writeFileSync(
      path.join(applications, "qv-e2e-browser.desktop"),
      "[Desktop Entry]\nType=Application\nName=Navigateur de test\nNoDisplay=true\n" +
        `Exec=${exec} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
    );
    writeFileSync(
      path.join(this.env.XDG_CONFIG_HOME, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=qv-e2e-browser.desktop\nx-scheme-handler/https=qv-e2e-browser.desktop\n",
    );
  }

  // The scripted browser's journal: "open" per start, then "<status> <origin><path>" per load.
  browser_lines() {
    if (!existsSync(this.browser_journal)) return [];
    return readFileSync(this.browser_journal, "utf8").split("\n").filter(Boolean);
  }

  // How many times the launcher opened the browser.
  browser_opens() {
    return this.browser_lines().filter((line) => line === "open").length;
  }

  // The player that the stand-ins give to the sign-ins from now on (id: 32 hex digits), whatever
  // the account: a test sets it before each sign-in, restore or switch that is to end on another.
  /**
   * @param {string} id
   * @param {string} name
   */
  set_minecraft_profile(id, name) {
    return this.#tune_standins("minecraft-profile", { id, name });
  }

  // Each body of the publisher's mirror is sent in pieces with this pause between them.
  /** @param {number} milliseconds */
  set_mirror_pace(milliseconds) {
    return this.#tune_standins("mirror-pace", { milliseconds });
  }

  // The community accepts publications signed by the key whose public half is given (Base64).
  /** @param {string} publicKey */
  set_publisher_key(publicKey) {
    return this.#tune_standins("publisher-key", { publicKey });
  }

  // The community's modpack draft holds a configuration file under `path`, whatever that path is.
  /**
   * @param {string} path
   * @param {string} content
   */
  add_draft_config(path, content) {
    return this.#tune_standins("draft-config", { path, content });
  }

  /**
   * The community API answers `path` with `body` (JSON, status 200) from now on, in place of its
   * sample content.
   * @param {string} path
   * @param {unknown} body
   */
  set_community_reply(path, body) {
    return this.#tune_standins("community-reply", { path, body });
  }

  /**
   * @param {string} knob
   * @param {object} value
   * @returns {Promise<void>}
   */
  #tune_standins(knob, value) {
    const { QUORVEL_API_URL: api, QUORVEL_TEST_CA_FILE: ca_file } = this.env;
    if (!api || !ca_file) throw new Error(`${knob}: the launcher was started without the stand-ins`);
    const body = JSON.stringify(value);
    const url = `${api}/standin/${knob}`;
    return new Promise((resolve, reject) => {
      const request = https_request(
        url,
        { method: "PUT", ca: readFileSync(ca_file), headers: { "Content-Type": "application/json" } },
        (response) => {
          response.resume();
          if (response.statusCode === 204) resolve();
          else reject(new Error(`the stand-ins refused ${knob} (${response.statusCode})`));
        },
      );
      request.on("error", reject);
      request.end(body);
    });
  }

  // extra_args: "--target=<address>" joins a running launcher instead of starting one.
  /** @param {string[]} extra_args */
  async #start_driver(extra_args = []) {
    for (let attempt = 1; ; ++attempt) {
      const port = await free_port(this.port_claims);
      const driver_args = [`--port=${port}`, ...extra_args];
      const driver = this.demo
        ? this.#spawn(demo_script, [path.dirname(this.program), this.demo_folder, "WebKitWebDriver", ...driver_args])
        : this.#spawn("WebKitWebDriver", driver_args);
      // The launcher writes through the driver: its console lines arrive here.
      present(driver.stdout, "the driver's output")
        .setEncoding("utf8")
        .on("data", (text) => (this.output += text));
      present(driver.stderr, "the driver's errors")
        .setEncoding("utf8")
        .on("data", (text) => (this.output += text));
      try {
        await wait_for(async () => {
          if (exited(driver)) throw new Error("WebKitWebDriver exited");
          try {
            return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
          } catch {
            return false;
          }
        }, "WebKitWebDriver");
        this.driver = driver;
        this.driver_port = port;
        // The demo printed the stand-ins' environment before it started the driver.
        if (this.demo) Object.assign(this.env, environment_lines(this.output));
        return;
      } catch (error) {
        await stop_child(driver);
        // Another process may have taken the port in the meantime.
        if (attempt === 3) throw error;
      }
    }
  }

  // The demo in the session that start() made: scripts/demo.sh with the driver in the launcher's
  // place, and a session through it.
  async start_demo() {
    await this.#start_driver();
    await this.open_session();
  }

  // Ends the demo as Ctrl+C in its terminal does, and waits for it (its own bus, keyring and
  // stand-ins, and the launcher, stop with it); gives its exit status.
  async stop_demo() {
    const demo = this.driver;
    if (!demo) throw new Error("the demo has not started");
    // The launcher's session ended with the demo.
    this.#browser = null;
    if (exited(demo)) return demo.exitCode;
    /** @type {Promise<number | string | null>} */
    const status = new Promise((resolve) => demo.once("exit", (code, signal) => resolve(code ?? signal)));
    demo.kill("SIGINT");
    return status;
  }

  // A new session: the driver starts the launcher with --automation and the test environment.
  async open_session() {
    const seen = this.ready_count();
    this.#browser = await this.#connect({
      "webkitgtk:browserOptions": { binary: this.start_command ?? this.program, args: ["--automation"] },
    });
    await this.wait_ready(seen + 1);
  }

  // A new session on the running launcher, through a driver that joins its inspector server.
  // The driver that started the launcher drops its session for good when the page's web process
  // dies, while the launcher itself goes on; that dead session is left as it is.
  async reattach() {
    const [pid] = this.launcher_pids();
    const setting = readFileSync(`/proc/${pid}/environ`, "latin1")
      .split("\0")
      .find((variable) => variable.startsWith("WEBKIT_INSPECTOR_SERVER="));
    if (!setting) throw new Error("the launcher has no inspector server");
    await this.#start_driver([`--target=${setting.slice(setting.indexOf("=") + 1)}`]);
    this.#browser = await this.#connect({});
  }

  /** @param {Record<string, unknown>} capabilities */
  #connect(capabilities) {
    return remote({
      hostname: "127.0.0.1",
      port: this.driver_port,
      logLevel: "error",
      connectionRetryCount: 0,
      connectionRetryTimeout: step_timeout_ms,
      // The driver's own waits (waitForExist and the like) get a step's limit too.
      waitforTimeout: step_timeout_ms,
      capabilities: { "wdio:enforceWebDriverClassic": true, ...capabilities },
    });
  }

  // How many times a page said to the native side that it was ready.
  ready_count() {
    if (!existsSync(this.ready_file)) return 0;
    return readFileSync(this.ready_file, "utf8").split("\n").filter(Boolean).length;
  }

  /** @param {number} count */
  async wait_ready(count) {
    await wait_for(() => this.ready_count() >= count, "the page's ready message");
  }

  // Every process of the test's session, whoever started it: what carries the session's runtime
  // folder or home in its environment.
  session_processes() {
    return processes_with_variables([`XDG_RUNTIME_DIR=${this.env.XDG_RUNTIME_DIR}`, `HOME=${this.env.HOME}`]);
  }

  // The launcher's process (not its web processes).
  launcher_pids() {
    return processes_with_app_id(this.app_id)
      .filter((process) => process.name === "Quorvel")
      .map((process) => process.pid);
  }

  // The web processes that render the launcher's page (the kernel keeps 15 characters of a name).
  web_process_pids() {
    return processes_with_app_id(this.app_id)
      .filter((process) => process.name === "WebKitWebProces")
      .map((process) => process.pid);
  }

  // Closes the window as a person would, waits for the launcher to end, and starts it again with
  // the same folders and identifier.
  async restart() {
    const before = this.launcher_pids();
    await this.browser.closeWindow().catch(() => {});
    await wait_for(() => this.launcher_pids().every((pid) => !before.includes(pid)), "the launcher to end");
    await this.browser.deleteSession().catch(() => {});
    await this.open_session();
  }

  // Runs the launcher a second time with `args`, as the desktop would for a link; resolves with
  // its exit status and how long it ran.
  /**
   * @param {string[]} args
   * @returns {Promise<SecondStart>}
   */
  second_start(args) {
    return new Promise((resolve, reject) => {
      const began = Date.now();
      const child = this.#spawn(this.program, args);
      present(child.stdout, "the second start's output")
        .setEncoding("utf8")
        .on("data", (text) => (this.output += text));
      present(child.stderr, "the second start's errors")
        .setEncoding("utf8")
        .on("data", (text) => (this.output += text));
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        reject(new Error("the second start did not end"));
      }, step_timeout_ms);
      child.once("exit", (status, signal) => {
        clearTimeout(timer);
        resolve({ status, signal, elapsed_ms: Date.now() - began });
      });
    });
  }

  // The raw bridge: posts {kind: "invoke"} and resolves with the envelope the native side sends,
  // as JSON text (which also keeps it from the WebDriver client, which takes any returned object
  // with an "error" member for a failure of the driver itself).
  /**
   * @param {string} name
   * @param {Record<string, unknown>} args
   * @returns {Promise<Envelope>}
   */
  async invoke(name, args = {}) {
    const text = await this.browser.execute(
      (name, args) => {
        const message = { kind: "invoke", name, args };
        return window.webkit.messageHandlers.quorvel.postMessage(message);
      },
      name,
      args,
    );
    return /** @type {Envelope} */ (JSON.parse(text));
  }

  // The console's error lines so far. A marker logged last and read back from the output makes
  // sure everything the page logged before has arrived.
  async console_errors() {
    const marker = `qv-e2e-console-marker-${randomBytes(4).toString("hex")}`;
    await this.browser.execute((marker) => console.log(marker), marker);
    await wait_for(() => this.output.includes(marker), "the console marker");
    const before_marker = this.output.slice(0, this.output.indexOf(marker));
    return before_marker.split("\n").filter((line) => console_error_line.test(line));
  }

  async close() {
    if (this.#browser) await this.#browser.deleteSession().catch(() => {});
    // Whatever the driver left: the launcher and its web processes, any second start.
    const own = new Set(this.children.map((child) => child.pid));
    for (const { pid } of processes_with_app_id(this.app_id).filter(({ pid }) => !own.has(pid))) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Already gone.
      }
    }
    for (const child of this.children.reverse()) await stop_child(child);
    // A read-only copy's folder is emptied only once it may be written again.
    if (this.program_copy === "read-only") chmodSync(path.dirname(this.program), 0o755);
    rmSync(this.root, { recursive: true, force: true });
    for (const claim of this.port_claims) rmSync(claim, { force: true });
  }
}

// The end of the program's output, added to a failure's message.
/**
 * @param {unknown} error
 * @param {string} output
 */
function with_output(error, output) {
  const tail = output.split("\n").slice(-80).join("\n");
  if (error instanceof Error) error.message += `\n--- launcher output (end) ---\n${tail}`;
  return error;
}

// What the page showed when a step failed: its heading, its open dialogs and the start of its
// text, added to the failure's message (a page that no longer answers adds nothing).
/**
 * @param {unknown} error
 * @param {Browser | null} browser
 */
async function with_page_state(error, browser) {
  if (!browser || !(error instanceof Error)) return error;
  const state = await Promise.race([
    browser
      .execute(() => {
        const fold = (/** @type {Element} */ element) => element.textContent.replace(/\s+/g, " ").trim();
        const heading = document.querySelector("h1");
        return JSON.stringify({
          heading: heading ? fold(heading) : null,
          dialogs: [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].map(fold),
          text: document.body.innerText.replace(/\s+/g, " ").slice(0, 1500),
        });
      })
      .catch(() => null),
    sleep(5_000).then(() => null),
  ]);
  if (state) error.message += `\n--- page when it failed ---\n${state}`;
  return error;
}

// A test that gets a started launcher, its page ready, and a clean slate after.
/**
 * @param {string} name
 * @param {(launcher: Launcher) => Promise<void>} body
 * @param {LauncherOptions} options
 */
export function launcher_test(name, body, options = {}) {
  test(name, { timeout: test_timeout_ms }, async () => {
    const launcher = new Launcher(options);
    try {
      await launcher.start();
      await body(launcher);
    } catch (error) {
      throw with_output(await with_page_state(error, launcher.session), launcher.output);
    } finally {
      await launcher.close();
    }
  });
}
