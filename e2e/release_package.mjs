// The release as a user gets it: scripts/package.sh over the release build named by
// QUORVEL_RELEASE_BUILD (build/release by default), the Debian package unpacked into a scratch
// root, checked file by file and by Debian's own checks, the self-update file checked against its
// signature, the unpacked program started under Xvfb until its page is ready, and the package
// installed for the whole system (in a mount namespace of its own) and started by a player.
// QUORVEL_RELEASE_SIGNING_KEY names the minisign secret key of the build's update key, when the
// test may sign with it. Run by `make test-release`.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, chownSync, copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { Launcher, main_window_id, present, repo_root, test_timeout_ms, wait_for } from "./harness.mjs";

const build = path.resolve(repo_root, process.env.QUORVEL_RELEASE_BUILD || "build/release");
const icons = path.join(repo_root, "desktop/icons");
const scratch = mkdtempSync(path.join(tmpdir(), "qv-package-"));
const root = path.join(scratch, "root");
const out = path.join(scratch, "out");
const unsigned_out = path.join(scratch, "unsigned");
const other_out = path.join(scratch, "other");
const keys = path.join(scratch, "keys");

const cached = (/** @type {string} */ name) =>
  present(
    readFileSync(path.join(build, "CMakeCache.txt"), "utf8").match(new RegExp(`^${name}:[A-Z]+=(.*)$`, "m")),
    `${name} in the build's CMake cache`,
  )[1];
const version = cached("QUORVEL_APP_VERSION");
const deb_arch = execFileSync("dpkg", ["--print-architecture"], { encoding: "utf8" }).trim();
const deb = path.join(out, `quorvel-portal_${version}_${deb_arch}.deb`);
const arch = execFileSync("uname", ["-m"], { encoding: "utf8" }).trim();
const update_file = path.join(out, `quorvel-portal_${version}_linux_${arch}`);
const program = path.join(root, "usr/bin/quorvel-portal");

// Resolves with the command's standard error; fails when it does.
/**
 * @param {string} folder
 * @param {Record<string, string>} env
 * @returns {Promise<string>}
 */
function package_release(folder, env) {
  return new Promise((resolve, reject) => {
    execFile(
      path.join(repo_root, "scripts/package.sh"),
      ["--from", build, "--out", folder],
      { env: { ...process.env, ...env }, encoding: "utf8" },
      (error, _, stderr) => (error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(stderr)),
    );
  });
}

// A desktop entry's keys.
/** @param {string} text */
function entry_keys(text) {
  return Object.fromEntries(
    text
      .split("\n")
      .filter((line) => line.includes("="))
      .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
  );
}

// A build made by `make package` may carry the community's update key, which the test cannot sign
// with: the command must then refuse to publish what that build would refuse. `make test-release`
// builds with a key of its own, whose secret key the test is given.
const build_update_key = cached("QUORVEL_UPDATE_PUBLIC_KEY");
const build_signing_key = process.env.QUORVEL_RELEASE_SIGNING_KEY || "";
// The key that signs the self-update file: the build's when given, else one of the test's own.
const signing_key = build_signing_key || `${keys}.key`;
const signing_public_key = build_signing_key ? null : `${keys}.pub`;
/** @type {string} */
let unsigned_stderr;
/** @type {{ ok: boolean, stderr: string }} */
let signed_run;
/** @type {{ ok: boolean, stderr: string } | null} */
let other_key_run;
before(async () => {
  execFileSync("minisign", ["-G", "-W", "-p", `${keys}.pub`, "-s", `${keys}.key`], { stdio: "ignore" });
  const attempt = (/** @type {string} */ folder, /** @type {string} */ key) =>
    package_release(folder, { SIGNING_KEY: key }).then(
      (stderr) => ({ ok: true, stderr }),
      (/** @type {Error} */ error) => ({ ok: false, stderr: error.message }),
    );
  // Side by side: reading which packages hold the linked libraries takes most of each run.
  [unsigned_stderr, signed_run, other_key_run] = await Promise.all([
    package_release(unsigned_out, { SIGNING_KEY: "" }),
    attempt(out, signing_key),
    build_update_key !== "" && build_signing_key ? attempt(other_out, `${keys}.key`) : null,
  ]);
  execFileSync("dpkg-deb", ["-x", path.join(unsigned_out, path.basename(deb)), root]);
});
after(() => rmSync(scratch, { recursive: true, force: true }));

test("the package is made alone, with a reason, when no signing key is given", () => {
  assert.deepEqual(readdirSync(unsigned_out), [path.basename(deb)]);
  assert.match(unsigned_stderr, /SIGNING_KEY non donné : fichier de mise à jour automatique non produit/);
});

test("the package's fields name it, its version, its architecture and the libraries it links", () => {
  const field = (/** @type {string} */ name) => execFileSync("dpkg-deb", ["-f", deb, name], { encoding: "utf8" }).trim();
  assert.equal(field("Package"), "quorvel-portal");
  assert.equal(field("Version"), version);
  assert.equal(field("Architecture"), deb_arch);
  const depends = field("Depends").split(/,\s*/);
  for (const library of ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4"]) {
    assert.ok(
      depends.some((dependency) => dependency.split(" ")[0] === library),
      `${library} missing from ${depends.join(",")}`,
    );
  }
  // Every file belongs to root, whoever built the package.
  const listing = execFileSync("dpkg-deb", ["-c", deb], { encoding: "utf8" }).trim().split("\n");
  assert.deepEqual(
    listing.filter((line) => !line.includes(" root/root ")),
    [],
  );
});

test("the package installs the program, its desktop entry and its icons", () => {
  assert.equal(statSync(program).mode & 0o777, 0o755);
  assert.equal(readFileSync(program).subarray(0, 4).toString("latin1"), "\x7fELF");
  const entry = entry_keys(readFileSync(path.join(root, "usr/share/applications/com.quorvel.portal.desktop"), "utf8"));
  assert.deepEqual(
    { Type: entry.Type, Name: entry.Name, Icon: entry.Icon, Exec: entry.Exec, MimeType: entry.MimeType, NoDisplay: entry.NoDisplay },
    {
      Type: "Application",
      Name: "Quorvel",
      Icon: "com.quorvel.portal",
      Exec: "/usr/bin/quorvel-portal %u",
      MimeType: "x-scheme-handler/quorvel;",
      NoDisplay: undefined,
    },
  );
  const theme = path.join(root, "usr/share/icons/hicolor");
  const expected = readdirSync(icons)
    .filter((name) => name.endsWith(".png"))
    .map((name) => [name, `${name.slice(0, -4).replace("@2x", "@2")}/apps/com.quorvel.portal.png`])
    .concat([["icon.svg", "scalable/apps/com.quorvel.portal.svg"]]);
  assert.equal(expected.length, 8);
  for (const [source, installed] of expected) {
    assert.ok(readFileSync(path.join(theme, installed)).equals(readFileSync(path.join(icons, source))), installed);
  }
});

test(
  "a signing key that is not the build's update key is refused, and nothing is left to publish",
  {
    skip: build_update_key === "" && "this build carries no update key",
  },
  () => {
    const run = other_key_run ?? signed_run;
    const folder = other_key_run ? other_out : out;
    assert.equal(run.ok, false);
    assert.match(run.stderr, /SIGNING_KEY n'est pas la clé de QUORVEL_UPDATE_PUBLIC_KEY/);
    assert.deepEqual(readdirSync(folder), [path.basename(deb)]);
  },
);

test(
  "with a signing key, the self-update file is the packaged program with a signature that verifies",
  {
    skip: build_update_key !== "" && !build_signing_key && "this build carries an update key the test cannot sign for",
  },
  () => {
    assert.ok(signed_run.ok, signed_run.stderr);
    if (build_update_key === "") assert.match(signed_run.stderr, /QUORVEL_UPDATE_PUBLIC_KEY vide/);
    const public_key = signing_public_key ?? path.join(scratch, "build.pub");
    if (!signing_public_key) writeFileSync(public_key, Buffer.from(build_update_key, "base64"));
    assert.ok(readFileSync(update_file).equals(readFileSync(program)));
    const verify = (/** @type {string} */ file) =>
      spawnSync("minisign", ["-V", "-q", "-p", public_key, "-m", file, "-x", `${update_file}.minisig`]).status;
    assert.equal(verify(update_file), 0);
    // Prehashed, and signed for what it is: the only signatures a launcher takes.
    const trusted = spawnSync("minisign", ["-V", "-H", "-Q", "-p", public_key, "-m", update_file, "-x", `${update_file}.minisig`], {
      encoding: "utf8",
    });
    assert.equal(trusted.status, 0, trusted.stderr);
    assert.equal(trusted.stdout, `quorvel-portal ${version} linux ${arch}\n`);
    // The signature covers every byte.
    const tampered = path.join(scratch, "tampered");
    const bytes = readFileSync(update_file);
    bytes[bytes.length - 1] ^= 1;
    writeFileSync(tampered, bytes);
    assert.notEqual(verify(tampered), 0);
  },
);

test("Debian's checks find no error in the package, its desktop entry or its metainfo", (t) => {
  // lintian fails on an error; what it says besides is shown with the test.
  const lintian = spawnSync("lintian", ["--display-level", ">=pedantic", path.join(unsigned_out, path.basename(deb))], {
    encoding: "utf8",
  });
  const tags = lintian.stdout.split("\n").filter(Boolean);
  t.diagnostic(`lintian: ${tags.join(" ; ")}`);
  assert.equal(lintian.status, 0, lintian.stdout + lintian.stderr);
  assert.deepEqual(
    tags.filter((line) => line.startsWith("E: ")),
    [],
  );
  const entry = spawnSync("desktop-file-validate", [path.join(root, "usr/share/applications/com.quorvel.portal.desktop")], {
    encoding: "utf8",
  });
  assert.equal(entry.status, 0, entry.stdout + entry.stderr);
  assert.doesNotMatch(entry.stdout, /error/i);
  const metainfo = path.join(root, "usr/share/metainfo/com.quorvel.portal.metainfo.xml");
  const appstream = spawnSync("appstreamcli", ["validate", "--no-net", metainfo], { encoding: "utf8" });
  t.diagnostic(`appstreamcli: ${appstream.stdout.split("\n").filter(Boolean).join(" ; ")}`);
  assert.equal(appstream.status, 0, appstream.stdout + appstream.stderr);
  assert.match(
    readFileSync(metainfo, "utf8"),
    new RegExp(`<release version="${version.replaceAll(".", "\\.")}" date="\\d{4}-\\d{2}-\\d{2}"/>`),
  );
  // The documentation Debian asks for, compressed as it asks.
  for (const file of ["usr/share/man/man1/quorvel-portal.1.gz", "usr/share/doc/quorvel-portal/changelog.gz"]) {
    assert.equal(readFileSync(path.join(root, file)).subarray(0, 2).toString("hex"), "1f8b", file);
  }
  assert.match(
    readFileSync(path.join(root, "usr/share/doc/quorvel-portal/copyright"), "utf8"),
    /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/$/m,
  );
});

test("the unpacked program answers --version with its version alone, touching nothing", () => {
  // No display, no bus: a home and data folders of its own, which stay empty.
  const home = mkdtempSync(path.join(scratch, "home-"));
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
  };
  const answer = spawnSync(program, ["--version"], { cwd: home, env, encoding: "utf8", timeout: 10_000 });
  assert.equal(answer.status, 0, answer.stderr);
  assert.equal(answer.stdout, `${version}\n`);
  assert.equal(answer.stderr, "");
  assert.deepEqual(readdirSync(home), []);
});

test("the unpacked program shows its page and registers itself as the link handler", { timeout: test_timeout_ms }, async () => {
  // The community API stays on this machine: a closed loopback port.
  const launcher = new Launcher({ direct: true, binary: program, env: { QUORVEL_API_URL: "https://127.0.0.1:9" } });
  try {
    await launcher.start();
    assert.ok(await main_window_id(launcher.env.DISPLAY));
    const registered = path.join(launcher.env.XDG_DATA_HOME, "applications/com.quorvel.portal.desktop");
    const entry = await wait_for(() => {
      try {
        return entry_keys(readFileSync(registered, "utf8"));
      } catch {
        return null;
      }
    }, "the link handler's desktop entry");
    assert.equal(entry.Exec, `"${program}" %u`);
    assert.equal(entry.MimeType, "x-scheme-handler/quorvel;");
  } catch (error) {
    if (error instanceof Error) error.message += `\n--- launcher output ---\n${launcher.output}`;
    throw error;
  } finally {
    await launcher.close();
  }
});

// The package installed for the whole system, as dpkg installs it, in a mount namespace of its
// own so that the machine's /usr stays as it was: its files over /usr (root's, so the player
// cannot write /usr/bin), and a stand-in's certificate as the system's only authority.
const install_and_run = `set -e
root="$1" authority="$2" layer="$3" player="$4"; shift 4
mount -t tmpfs tmpfs "$layer"
mkdir "$layer/upper" "$layer/work"
mount -t overlay overlay -o "lowerdir=$root/usr:/usr,upperdir=$layer/upper,workdir=$layer/work" /usr
mount --bind "$authority" "$(curl-config --ca)"
exec setpriv --reuid="$player" --regid="$player" --clear-groups --inh-caps=-all -- "$@"`;

// The community API as far as a start needs it: the update endpoint offers a newer release, every
// other path is not found. Resolves with the server, its port and the paths asked.
/**
 * @param {Buffer} certificate
 * @param {Buffer} key
 */
async function update_server(certificate, key) {
  /** @type {string[]} */
  const asked = [];
  const server = createServer({ cert: certificate, key }, (request, response) => {
    const url = request.url ?? "";
    asked.push(url);
    if (url.startsWith("/launcher/update/")) {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ version: "99.0.0", notes: null, url: "https://127.0.0.1/paquet", signature: "non vérifiée" }));
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(null)));
  return { server, port: /** @type {import("node:net").AddressInfo} */ (server.address()).port, asked };
}

// Resolves with the first line a child writes on the given stream.
/**
 * @param {import("node:stream").Readable | null | undefined} stream
 * @returns {Promise<string>}
 */
function first_line(stream) {
  return new Promise((resolve, reject) => {
    if (!stream) throw new Error("no output to read");
    let text = "";
    stream.setEncoding("utf8").on("data", (/** @type {string} */ chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.slice(0, text.indexOf("\n")));
    });
    stream.on("end", () => reject(new Error(`no line: ${text}`)));
  });
}

// Every file and folder under `folder`, by its path there.
/**
 * @param {string} folder
 * @returns {string[]}
 */
function tree_of(folder, prefix = "") {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const name = path.join(prefix, entry.name);
    return entry.isDirectory() ? [name, ...tree_of(path.join(folder, entry.name), name)] : [name];
  });
}

test(
  "installed for the whole system, the program offers its player no update to install and leaves nothing in the player's configuration",
  {
    skip: process.getuid?.() !== 0 && "installing for the whole system needs root",
    timeout: test_timeout_ms,
  },
  async (t) => {
    const player = Number(execFileSync("id", ["-u", "nobody"], { encoding: "utf8" }));
    const as_player = { uid: player, gid: Number(execFileSync("id", ["-g", "nobody"], { encoding: "utf8" })) };
    const home = mkdtempSync(path.join(tmpdir(), "qv-player-"));
    chownSync(home, as_player.uid, as_player.gid);
    // What the player's own processes read, copied out of the clone, which may lie in a folder the
    // player cannot enter (root's home).
    const player_files = mkdtempSync(path.join(tmpdir(), "qv-player-files-"));
    chmodSync(player_files, 0o755);
    const bus_config = path.join(player_files, "session-bus.conf");
    const accessible_text = path.join(player_files, "accessible_text.py");
    copyFileSync(path.join(repo_root, "e2e/session-bus.conf"), bus_config);
    copyFileSync(path.join(repo_root, "e2e/accessible_text.py"), accessible_text);
    const layer = mkdtempSync(path.join(scratch, "layer-"));
    const authority = path.join(scratch, "authority");
    execFileSync(
      "openssl",
      [
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:prime256v1",
        "-nodes",
        "-days",
        "1",
        "-subj",
        "/CN=127.0.0.1",
      ].concat(["-addext", "subjectAltName=IP:127.0.0.1", "-keyout", `${authority}.key`, "-out", `${authority}.pem`]),
      { stdio: "ignore" },
    );
    const api = await update_server(readFileSync(`${authority}.pem`), readFileSync(`${authority}.key`));
    /** @type {import("node:child_process").ChildProcess[]} */
    const children = [];
    /** @type {(command: string, args: string[], options?: import("node:child_process").SpawnOptions) => import("node:child_process").ChildProcess} */
    const start = (command, args, options = {}) => {
      const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
      children.push(child);
      return child;
    };
    let output = "";
    try {
      const x = start("Xvfb", ["-displayfd", "3", "-noreset", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
        stdio: ["ignore", "ignore", "pipe", "pipe"],
      });
      const display = `:${await first_line(/** @type {import("node:stream").Readable} */ (x.stdio[3]))}`;
      // The player's session bus, and on it the accessibility bus through which the page is read.
      const bus = start("dbus-daemon", [`--config-file=${bus_config}`, "--nofork", "--print-address=1"], as_player);
      const env = {
        PATH: process.env.PATH,
        HOME: home,
        LANG: "C.UTF-8",
        DISPLAY: display,
        DBUS_SESSION_BUS_ADDRESS: await first_line(bus.stdout),
      };
      start("/usr/libexec/at-spi-bus-launcher", ["--launch-immediately"], { ...as_player, env });
      await wait_for(
        () =>
          spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"], {
            ...as_player,
            env,
          }).status === 0,
        "the accessibility bus",
      );
      const launcher = start(
        "unshare",
        [
          "--mount",
          "--propagation",
          "private",
          "--",
          "sh",
          "-c",
          install_and_run,
          "sh",
          root,
          `${authority}.pem`,
          layer,
          String(player),
        ].concat(["/usr/bin/quorvel-portal"]),
        { env: { ...env, QUORVEL_API_URL: `https://127.0.0.1:${api.port}` } },
      );
      for (const stream of [launcher.stdout, launcher.stderr]) {
        stream?.setEncoding("utf8").on("data", (/** @type {string} */ text) => (output += text));
      }

      // What the page shows, as a screen reader reads it: role, name and text of each object.
      const page = () =>
        spawnSync("/usr/bin/python3", [accessible_text], {
          ...as_player,
          env,
          encoding: "utf8",
          timeout: 30_000,
        })
          .stdout.split("\n")
          .map((line) => line.split("\t"));
      const blocked = "Cette installation est mise à jour par le gestionnaire de paquets du système.";
      if (build_update_key !== "") {
        const shown = await wait_for(() => {
          if (launcher.exitCode !== null) throw new Error(`the launcher ended (${launcher.exitCode})`);
          const objects = page();
          return objects.some(([, , text]) => text === blocked) && objects;
        }, "the update card's blocked text");
        t.diagnostic(`page: ${shown.map((object) => object.join(" | ")).join(" ; ")}`);
        assert.ok(shown.some(([, , text]) => text === "Quorvel 99.0.0"));
        assert.deepEqual(
          shown.filter(([role, name]) => role === "push button" && /install|redémarr/i.test(name)),
          [],
        );
        assert.ok(api.asked.includes(`/launcher/update/linux/${arch}/${version}`), api.asked.join(", "));
      } else {
        // A build without an update key shows no card at all: that it asks for none is the native
        // tests' to show, as no moment here says the question would have been asked by then.
        await wait_for(() => {
          if (launcher.exitCode !== null) throw new Error(`the launcher ended (${launcher.exitCode})`);
          return page().some(([role, name]) => role === "push button" && name === "Se connecter avec Microsoft");
        }, "the sign-in page");
      }

      // Removed: the program is stopped and its files go with the namespace.
      launcher.kill("SIGTERM");
      await wait_for(() => launcher.exitCode !== null || launcher.signalCode !== null, "the launcher to stop");
      const left = tree_of(home);
      assert.deepEqual(
        left.filter((file) => file.startsWith(".config")),
        [],
      );
      assert.deepEqual(
        left.filter((file) => /^\.local\/share\/(applications|icons)\b/.test(file)),
        [],
      );
    } catch (error) {
      if (error instanceof Error) error.message += `\n--- launcher output ---\n${output}`;
      throw error;
    } finally {
      for (const child of children.reverse()) child.kill("SIGTERM");
      api.server.close();
      rmSync(home, { recursive: true, force: true });
      rmSync(player_files, { recursive: true, force: true });
    }
  },
);
