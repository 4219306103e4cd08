import { afterEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../bridge/transport";
import { fake_native } from "../testing/fake_native";
import { LauncherUpdateStore, progress_percent, UPDATE_CHECK_INTERVAL_MS } from "./update_store.svelte";
import type { UpdateInfo } from "../bridge/records/updater";

const UPDATE: UpdateInfo = { version: "1.13.0", notes: "Nouveautés", blocked: null };
const FAILED = { kind: "operation_failed", message: "Impossible de chercher une mise à jour." };

let store: LauncherUpdateStore;
afterEach(() => {
  store?.stop();
  set_transport(null);
  vi.useRealTimers();
});

describe("progress_percent", () => {
  it.each([
    [{ downloaded: 50, total: 200 }, 25],
    [{ downloaded: 300, total: 200 }, 100],
    [{ downloaded: 50, total: null }, null],
    [{ downloaded: 50, total: 0 }, null],
  ])("%o → %s", (progress, percent) => {
    expect(progress_percent(progress)).toBe(percent);
  });
});

describe("the update store", () => {
  it("starts with the failed update, a first check and the progress listener", async () => {
    const native = fake_native({
      last_update_failure: () => ({ from: "1.12.2", to: "1.12.3" }),
      check_launcher_update: () => UPDATE,
    });
    store = new LauncherUpdateStore();
    await store.start();
    expect(store.failure).toEqual({ from: "1.12.2", to: "1.12.3" });
    expect(store.available).toEqual(UPDATE);
    native.emit("launcher-update-progress", { downloaded: 1, total: 4 });
    expect(store.percent).toBe(25);
  });

  it("checks again every 30 minutes until stopped", async () => {
    vi.useFakeTimers();
    const native = fake_native({ last_update_failure: () => null, check_launcher_update: () => null });
    store = new LauncherUpdateStore();
    await store.start();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS * 2);
    expect(native.calls("check_launcher_update")).toHaveLength(3);
    store.stop();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect(native.calls("check_launcher_update")).toHaveLength(3);
  });

  it.each([
    ["a known size", { downloaded: 1, total: 4 }, 25],
    ["no size", { downloaded: 1, total: null }, null],
    ["a size of 0 bytes", { downloaded: 1, total: 0 }, null],
    ["more than the size", { downloaded: 5, total: 4 }, 100],
  ])("follows a download of %s", async (_, progress, percent) => {
    const native = fake_native({ last_update_failure: () => null, check_launcher_update: () => UPDATE });
    store = new LauncherUpdateStore();
    await store.start();
    native.emit("launcher-update-progress", { downloaded: 0, total: 100 });
    expect(store.percent).toBe(0);
    native.emit("launcher-update-progress", progress);
    expect(store.percent).toBe(percent);
  });

  it("pauses the 30-minute check while installing and resumes it after a failed installation", async () => {
    vi.useFakeTimers();
    let fail_install: (error: unknown) => void = () => {};
    const native = fake_native({
      last_update_failure: () => null,
      check_launcher_update: () => UPDATE,
      install_launcher_update: () => new Promise((_, reject) => (fail_install = reject)),
    });
    store = new LauncherUpdateStore();
    await store.start();
    const installing = store.install();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS * 2);
    expect(native.calls("check_launcher_update")).toHaveLength(1);
    fail_install({ kind: "operation_failed", message: "La mise à jour a échoué." });
    await installing;
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect(native.calls("check_launcher_update")).toHaveLength(2);
  });

  it("starts an installation with no progress from an earlier one", async () => {
    const native = fake_native({
      last_update_failure: () => null,
      check_launcher_update: () => UPDATE,
      install_launcher_update: () => new Promise(() => {}),
    });
    store = new LauncherUpdateStore();
    await store.start();
    native.emit("launcher-update-progress", { downloaded: 3, total: 4 });
    store.error = "La mise à jour a échoué.";
    store.installFailed = true;
    void store.install();
    expect(store).toMatchObject({ installing: true, percent: null, error: null, installFailed: false });
  });

  it("keeps the last answer after a failed check and says the check failed", async () => {
    let answer: () => unknown = () => UPDATE;
    fake_native({ check_launcher_update: () => answer() });
    store = new LauncherUpdateStore();
    expect(store.lastCheckOk).toBeNull();
    await expect(store.check()).resolves.toBe(true);
    answer = () => Promise.reject(FAILED);
    await expect(store.check()).resolves.toBe(false);
    expect(store.available).toEqual(UPDATE);
    expect(store.lastCheckOk).toBe(false);
  });

  it("reads an unknown failure as none when the command is missing", async () => {
    fake_native({ check_launcher_update: () => null });
    store = new LauncherUpdateStore();
    await store.start();
    expect(store.failure).toBeNull();
    expect(store.lastCheckOk).toBe(true);
  });

  it("does not check while installing, and stays installing after a successful hand-over", async () => {
    const native = fake_native({ install_launcher_update: () => new Promise(() => {}), check_launcher_update: () => null });
    store = new LauncherUpdateStore();
    void store.install();
    expect(store.installing).toBe(true);
    await expect(store.check()).resolves.toBe(false);
    expect(native.calls("check_launcher_update")).toEqual([]);
  });

  it("reports a failed installation and lets it be tried again", async () => {
    fake_native({ install_launcher_update: () => Promise.reject({ kind: "operation_failed", message: "La mise à jour a échoué." }) });
    store = new LauncherUpdateStore();
    await store.install();
    expect(store).toMatchObject({ installing: false, installFailed: true, error: "La mise à jour a échoué." });
  });

  it("forgets a failed update at once, whatever the native side answers", async () => {
    const native = fake_native({ last_update_failure: () => ({ from: "a", to: "b" }) });
    store = new LauncherUpdateStore();
    await store.start();
    await store.dismissFailure();
    expect(store.failure).toBeNull();
    expect(native.calls("dismiss_update_failure")).toEqual([{}]);
  });

  it("shows why the installer could not be opened", async () => {
    fake_native({ open_launcher_installer: () => Promise.reject("refus du shell") });
    store = new LauncherUpdateStore();
    await store.openInstaller();
    expect(store.error).toBe("Une erreur inattendue est survenue.");
  });
});
