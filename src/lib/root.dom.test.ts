import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "./bridge/transport";
import { Root } from "./root.svelte";
import { REFRESH_PERIOD_MS, REFRESH_THROTTLE_MS } from "./stores/content_store.svelte";
import { gameStore } from "./stores/game_store.svelte";
import { fail, fake_native, NETWORK_ERROR, type CommandHandler, type CommandHandlers } from "./testing/fake_native";
import { READY_STATUS } from "./testing/game_status_fixture";
import { quorvel_profile } from "./testing/profile_fixture";

const ALEX = { uuid: "uuid-alex", username: "Alex" };
const BOB = { uuid: "uuid-bob", username: "Bob" };
const CANCELLED = { kind: "cancelled", message: "Connexion annulée." };
const READY = READY_STATUS;
const GENERIC = { kind: "microsoft_auth_failed", message: "Une erreur inattendue est survenue." };

// A command whose answers the test releases by hand, in any order.
function held() {
  const pending: { args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (e: unknown) => void }[] = [];
  const handler: CommandHandler = (args) => new Promise((resolve, reject) => pending.push({ args, resolve, reject }));
  return { handler, pending };
}

// The native side of a signed-in player with nothing special: no rank, not a host.
function native(overrides: CommandHandlers = {}) {
  return fake_native({
    restore_session: () => ALEX,
    login: () => BOB,
    switch_account: ({ uuid }) => (uuid === BOB.uuid ? BOB : ALEX),
    logout: () => null,
    get_quorvel_profile: ({ uuid }) => quorvel_profile(uuid),
    get_latest_winners: () => [],
    get_feed: () => [],
    get_articles: () => [],
    get_article_drafts: () => [],
    admin_get_modpack: fail({ kind: "operation_failed", message: "Accès refusé." }),
    set_staff_rank: () => null,
    import_prompt_needed: () => false,
    open_external: () => null,
    cancel_login: () => null,
    ...overrides,
  });
}

// Lets every answer already given reach its handler.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let root: Root;

beforeEach(() => {
  root = new Root();
});

afterEach(() => {
  root.stop();
  gameStore.reset();
  gameStore.phase = "idle";
  set_transport(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("sign-in state", () => {
  it.each([
    ["a profile", () => ALEX, { status: "logged_in", profile: ALEX }],
    ["null", () => null, { status: "logged_out" }],
    ["a command error", fail(NETWORK_ERROR), { status: "error", error: NETWORK_ERROR }],
    ["a cancellation (not special for a restore)", fail(CANCELLED), { status: "error", error: CANCELLED }],
    ["a refusal text of the shell", fail("Command restore_session not found"), { status: "error", error: GENERIC }],
  ])("a restore answering %s", async (_, restore_session, auth) => {
    native({ restore_session });
    await root.session.runRestore();
    expect(root.session.auth).toEqual(auth);
  });

  it.each([
    ["a profile", () => BOB, { status: "logged_in", profile: BOB }],
    ["a cancellation", fail(CANCELLED), { status: "logged_out" }],
    ["a command error", fail(NETWORK_ERROR), { status: "error", error: NETWORK_ERROR }],
    ["a stray value", fail(42), { status: "error", error: GENERIC }],
  ])("a sign-in answering %s", async (_, login, auth) => {
    native({ login });
    await root.session.runLogin();
    expect(root.session.auth).toEqual(auth);
  });

  it("shows the steps of the running sign-in only, from a clean start", async () => {
    const login = held();
    const fake = native({ login: login.handler });
    await root.start();
    fake.emit("auth-progress", { completed: 2, total: 5, label: "Xbox Live" });
    expect(root.session.progress).toEqual({ completed: 2, total: 5, label: "Xbox Live" });
    const running = root.session.runLogin();
    expect(root.session.auth).toEqual({ status: "authenticating" });
    expect(root.session.progress).toBeNull();
    fake.emit("auth-progress", { completed: 3, total: 5, label: "Connexion à Minecraft" });
    expect(root.session.progress?.label).toBe("Connexion à Minecraft");
    await settle();
    login.pending[0].resolve(BOB);
    await running;
    expect(root.session.auth).toEqual({ status: "logged_in", profile: BOB });
  });

  it.each([
    ["a failed restore retries the restore", "restore_session", "restore_session"],
    ["a failed sign-in retries the sign-in", "login", "login"],
  ] as const)("%s", async (_, failing, retried) => {
    const fake = native({ restore_session: fail(NETWORK_ERROR), login: fail(NETWORK_ERROR) });
    await (failing === "login" ? root.session.runLogin() : root.session.runRestore());
    expect(root.session.auth.status).toBe("error");
    await root.session.retry();
    expect(fake.calls(retried)).toHaveLength(2);
    expect(fake.calls(retried === "login" ? "restore_session" : "login")).toHaveLength(0);
  });

  it("starts the stores and then restores the session", async () => {
    const fake = native({ restore_session: () => null });
    await root.start();
    expect(root.session.auth).toEqual({ status: "logged_out" });
    const order = fake.messages.flatMap((m) => (m.kind === "invoke" ? [m.name] : m.kind === "listen" ? [m.event] : []));
    expect(order.indexOf("auth-progress")).toBeLessThan(order.indexOf("game-state"));
    expect(order.indexOf("game-state")).toBeLessThan(order.indexOf("get_game_logs"));
    expect(order.indexOf("get_game_logs")).toBeLessThan(order.indexOf("restore_session"));
    gameStore.openLogs();
    expect(root.router.route).toEqual({ name: "logs" });
  });

  it("shows the restored state while the stores' first answers are still on their way", async () => {
    const logs = held();
    native({ restore_session: () => null, get_game_logs: logs.handler });
    const started = root.start();
    await settle();
    expect(root.session.auth).toEqual({ status: "logged_out" });
    expect(logs.pending).toHaveLength(1);
    logs.pending[0].resolve(["[12:00:00] prêt"]);
    await started;
  });

  it("signs out, forgets the player's data and asks for the next remembered account", async () => {
    let remembered: typeof ALEX | null = ALEX;
    const fake = native({
      restore_session: () => remembered,
      get_quorvel_profile: ({ uuid }) => quorvel_profile(uuid, { rank: "staff" }),
      logout: () => ((remembered = null), null),
    });
    await root.session.runRestore();
    await settle();
    root.router.onSettings();
    expect(root.content.stats?.rank).toBe("staff");
    await root.session.runLogout();
    expect(fake.calls("logout")).toHaveLength(1);
    expect(root.session.auth).toEqual({ status: "logged_out" });
    expect(root.content.stats).toBeNull();
    expect(root.router.route).toEqual({ name: "home" });
  });

  it("forgets the game's status and last outcome at sign-out", async () => {
    native({ get_game_status: () => READY });
    await root.session.runRestore();
    await settle();
    expect(gameStore.status).toEqual(READY);
    gameStore.error = "Échec du téléchargement.";
    await root.session.runLogout();
    expect(gameStore.status).toBeNull();
    expect(gameStore.error).toBeNull();
  });
});

describe("accounts", () => {
  it("starts one sign-in when asked twice to add an account, the profile staying on screen", async () => {
    const login = held();
    const fake = native({ login: login.handler });
    await root.session.runRestore();
    const first = root.session.onAddAccount();
    const second = root.session.onAddAccount();
    await second;
    expect(root.session.switchingAccount).toBe(true);
    expect(root.session.auth).toEqual({ status: "logged_in", profile: ALEX });
    await settle();
    expect(fake.calls("login")).toHaveLength(1);
    login.pending[0].resolve(BOB);
    await first;
    expect(root.session.auth).toEqual({ status: "logged_in", profile: BOB });
    expect(root.session.switchingAccount).toBe(false);
  });

  it.each([
    ["a failure", NETWORK_ERROR, ["[compte]", NETWORK_ERROR.message]],
    ["a cancellation", CANCELLED, null],
  ])("a switch ending in %s keeps the profile and its data", async (_, error, logged) => {
    const console_error = vi.spyOn(console, "error").mockImplementation(() => {});
    native({ switch_account: fail(error), get_feed: () => [{ id: "f1" }] });
    await root.session.runRestore();
    await settle();
    root.router.onJourney();
    await root.session.onSwitchAccount(BOB.uuid);
    expect(root.session.auth).toEqual({ status: "logged_in", profile: ALEX });
    expect(root.content.feed).toEqual([{ id: "f1" }]);
    expect(root.content.stats?.uuid).toBe(ALEX.uuid);
    expect(root.router.route).toEqual({ name: "journey" });
    expect(root.session.switchingAccount).toBe(false);
    if (logged) expect(console_error).toHaveBeenCalledWith(...logged);
    else expect(console_error).not.toHaveBeenCalled();
  });

  it("after a switch, shows home with the new player's data only", async () => {
    const fake = native();
    await root.session.runRestore();
    await settle();
    root.router.onArchive();
    await settle();
    expect(root.content.articles).toEqual([]);
    await root.session.onSwitchAccount(BOB.uuid);
    expect(root.router.route).toEqual({ name: "home" });
    expect(root.content.articles).toBeNull();
    expect(root.content.stats).toBeNull();
    await settle();
    expect(root.content.stats?.uuid).toBe(BOB.uuid);
    expect(fake.calls("get_quorvel_profile")).toEqual([{ uuid: ALEX.uuid }, { uuid: BOB.uuid }]);
  });

  it("drops the answers that arrive after the account changed", async () => {
    const profiles = held();
    const feeds = held();
    const hosts = held();
    const fake = native({ get_quorvel_profile: profiles.handler, get_feed: feeds.handler, admin_get_modpack: hosts.handler });
    await root.session.runRestore();
    await settle();
    await root.session.onSwitchAccount(BOB.uuid);
    await settle();
    // Alex's answers come last.
    profiles.pending[1].resolve(quorvel_profile(BOB.uuid));
    feeds.pending[1].resolve([{ id: "bob" }]);
    hosts.pending[1].reject(NETWORK_ERROR);
    await settle();
    profiles.pending[0].resolve(quorvel_profile(ALEX.uuid, { rank: "host", panelAccess: true }));
    feeds.pending[0].resolve([{ id: "alex" }]);
    hosts.pending[0].resolve({ draft: { minecraftVersion: null, mods: [] }, dependencyIssues: [] });
    await settle();
    expect(root.content.stats?.uuid).toBe(BOB.uuid);
    expect(root.content.rank).toBeNull();
    expect(root.content.panelAccess).toBe(false);
    expect(root.content.feed).toEqual([{ id: "bob" }]);
    expect(root.content.isHost).toBe(false);
    expect(fake.calls("set_staff_rank")).toEqual([{ staff: false }]);
  });

  it("removes an account without touching the signed-in profile", async () => {
    const fake = native({ remove_account: () => null });
    await root.session.runRestore();
    await settle();
    await root.session.onRemoveAccount(ALEX.uuid);
    expect(fake.calls("remove_account")).toEqual([{ uuid: ALEX.uuid }]);
    expect(root.session.auth).toEqual({ status: "logged_in", profile: ALEX });
    expect(root.content.stats?.uuid).toBe(ALEX.uuid);
  });
});

describe("signed-in data", () => {
  it.each([
    ["while the record loads", () => new Promise(() => {}), false],
    ["when the record failed", fail(NETWORK_ERROR), true],
    ["for a player of the running season", () => quorvel_profile(ALEX.uuid), true],
    ["for a player out of the season", () => quorvel_profile(ALEX.uuid, { inActiveSeason: false }), false],
    ["for a staff member out of the season", () => quorvel_profile(ALEX.uuid, { rank: "modo", inActiveSeason: false }), true],
  ])("play is allowed %s", async (_, get_quorvel_profile, can_play) => {
    native({ get_quorvel_profile });
    await root.session.runRestore();
    await settle();
    expect(root.content.canPlay).toBe(can_play);
  });

  it("turns each failed load into its own flag and stores the staff rank", async () => {
    const fake = native({
      get_quorvel_profile: () => quorvel_profile(ALEX.uuid, { rank: "host", panelAccess: true }),
      get_latest_winners: fail(NETWORK_ERROR),
      get_feed: fail(NETWORK_ERROR),
      get_article_drafts: fail(NETWORK_ERROR),
      admin_get_modpack: () => ({ draft: { minecraftVersion: null, mods: [] }, dependencyIssues: [] }),
      import_prompt_needed: () => true,
    });
    await root.session.runRestore();
    await settle();
    expect(root.content).toMatchObject({
      winnersFailed: true,
      feedFailed: true,
      statsFailed: false,
      drafts: [],
      isHost: true,
      rank: "host",
      panelAccess: true,
      isStaff: true,
      showImportPrompt: true,
    });
    expect(fake.calls("set_staff_rank")).toEqual([{ staff: true }]);
  });
});

describe("refresh timing", () => {
  // Each refresh asks for the feed once; the first call is the sign-in's own load.
  async function signed_in() {
    vi.useFakeTimers();
    const fake = native();
    await root.session.runRestore();
    await vi.advanceTimersByTimeAsync(0);
    return () => fake.calls("get_feed").length - 1;
  }

  const focus = () => window.dispatchEvent(new Event("focus"));

  it("shares one 30-second throttle between focus events and the 300-second timer", async () => {
    const refreshes = await signed_in();
    await vi.advanceTimersByTimeAsync(10_000);
    focus();
    expect(refreshes()).toBe(0);
    await vi.advanceTimersByTimeAsync(21_000);
    focus();
    expect(refreshes()).toBe(1);
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS - 31_000);
    expect(refreshes()).toBe(2);
  });

  it("skips the timer's tick that follows a refresh on focus", async () => {
    const refreshes = await signed_in();
    await vi.advanceTimersByTimeAsync(290_000);
    focus();
    expect(refreshes()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(refreshes()).toBe(1);
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
    expect(refreshes()).toBe(2);
  });

  it("starts counting again at each change of account, and stops at sign-out", async () => {
    const refreshes = await signed_in();
    await vi.advanceTimersByTimeAsync(200_000);
    await root.session.onSwitchAccount(BOB.uuid);
    await vi.advanceTimersByTimeAsync(100_000);
    expect(refreshes()).toBe(1); // the switch's own load
    await vi.advanceTimersByTimeAsync(200_000);
    expect(refreshes()).toBe(2);
    set_transport(null);
    native({ restore_session: () => null });
    await root.session.runLogout();
    const before = refreshes();
    await vi.advanceTimersByTimeAsync(3 * REFRESH_PERIOD_MS);
    focus();
    expect(refreshes()).toBe(before);
  });

  it("refreshes the game status in the background, and only while no game operation runs", async () => {
    vi.useFakeTimers();
    let online = true;
    const fake = native({
      get_game_status: () => {
        if (!online) throw NETWORK_ERROR;
        return READY;
      },
    });
    const asked = () => fake.calls("get_game_status").length;
    await root.session.runRestore();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(1);
    online = false;
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
    expect(asked()).toBe(2);
    expect(gameStore.status).toEqual(READY);
    gameStore.phase = "running";
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS + REFRESH_THROTTLE_MS);
    focus();
    expect(asked()).toBe(2);
    gameStore.phase = "idle";
    await vi.advanceTimersByTimeAsync(REFRESH_THROTTLE_MS - 1);
    focus();
    expect(asked()).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    focus();
    expect(asked()).toBe(3);
  });

  it.each([
    ["an account switch", () => root.session.onSwitchAccount(BOB.uuid)],
    ["a modpack publication", () => root.onPublished()],
  ])("asks for the game status in the foreground after %s", async (_, action) => {
    let online = true;
    native({
      get_game_status: () => {
        if (!online) throw NETWORK_ERROR;
        return READY;
      },
    });
    await root.session.runRestore();
    await settle();
    expect(gameStore.status).toEqual(READY);
    online = false;
    await action();
    await settle();
    expect(gameStore.status).toMatchObject({ install: "unavailable", message: NETWORK_ERROR.message });
  });

  it("keeps what is shown when a refresh fails, and hides the administration when the host check fails", async () => {
    vi.useFakeTimers();
    let online = true;
    const answer = (value: unknown) => () => {
      if (!online) throw NETWORK_ERROR;
      return value;
    };
    native({
      get_feed: answer([{ id: "f1" }]),
      get_latest_winners: answer([]),
      get_quorvel_profile: answer(quorvel_profile(ALEX.uuid, { rank: "host" })),
      admin_get_modpack: answer({ draft: { minecraftVersion: null, mods: [] }, dependencyIssues: [] }),
    });
    await root.session.runRestore();
    await vi.advanceTimersByTimeAsync(0);
    expect(root.content.isHost).toBe(true);
    online = false;
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
    expect(root.content.feed).toEqual([{ id: "f1" }]);
    expect(root.content.rank).toBe("host");
    expect(root.content.isHost).toBe(false);
    online = true;
    await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
    expect(root.content.isHost).toBe(true);
  });
});

describe("navigation", () => {
  beforeEach(async () => {
    native();
    await root.session.runRestore();
    await settle();
  });

  it("reloads the listings when coming back to a list page", async () => {
    const fake = native({ get_articles: () => [{ slug: "a" }, { slug: "b" }] });
    root.router.onSeasons();
    root.router.onOpenArticle("a");
    root.router.onBack();
    await settle();
    expect(fake.calls("get_articles")).toHaveLength(2);
    expect(root.content.articleSlugs).toEqual(["a", "b"]);
  });
});
