// The release as a user gets it: scripts/package.sh over the release build named by
// QUORVEL_RELEASE_BUILD (build/release by default), the Debian package unpacked into a scratch
// root and checked file by file, the self-update file checked against its signature, and the
// unpacked program started under Xvfb until its page is ready. Run by `make test-release`.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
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

// A build made by `make package` may carry the community's update key, which the test's own key
// is not: the command must then refuse to publish what that build would refuse.
const build_update_key = cached("QUORVEL_UPDATE_PUBLIC_KEY");
/** @type {string} */
let unsigned_stderr;
/** @type {{ ok: boolean, stderr: string }} */
let signed_run;
before(async () => {
  execFileSync("minisign", ["-G", "-W", "-p", `${keys}.pub`, "-s", `${keys}.key`], { stdio: "ignore" });
  // Side by side: reading which packages hold the linked libraries takes most of each run.
  [unsigned_stderr, signed_run] = await Promise.all([
    package_release(unsigned_out, { SIGNING_KEY: "" }),
    package_release(out, { SIGNING_KEY: `${keys}.key` }).then(
      (stderr) => ({ ok: true, stderr }),
      (/** @type {Error} */ error) => ({ ok: false, stderr: error.message }),
    ),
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
    assert.equal(signed_run.ok, false);
    assert.match(signed_run.stderr, /SIGNING_KEY n'est pas la clé de QUORVEL_UPDATE_PUBLIC_KEY/);
    assert.deepEqual(readdirSync(out), [path.basename(deb)]);
  },
);

test(
  "with a signing key, the self-update file is the packaged program with a signature that verifies",
  {
    skip: build_update_key !== "" && "this build carries an update key the test cannot sign for",
  },
  () => {
    assert.ok(signed_run.ok, signed_run.stderr);
    assert.match(signed_run.stderr, /QUORVEL_UPDATE_PUBLIC_KEY vide/);
    assert.ok(readFileSync(update_file).equals(readFileSync(program)));
    const verify = (/** @type {string} */ file) =>
      spawnSync("minisign", ["-V", "-q", "-p", `${keys}.pub`, "-m", file, "-x", `${update_file}.minisig`]).status;
    assert.equal(verify(update_file), 0);
    // Prehashed, and signed for what it is: the only signatures a launcher takes.
    const trusted = spawnSync("minisign", ["-V", "-H", "-Q", "-p", `${keys}.pub`, "-m", update_file, "-x", `${update_file}.minisig`], {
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
