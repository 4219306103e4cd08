// The web UI's spine: the sign-in state, the route, the signed-in player's data and the actions
// behind signing in and out and changing accounts.
import type { Unlisten } from "./bridge/bridge";
import { report_first_paint } from "./bridge/shell";
import { admin_get_modpack } from "./admin/admin";
import { hostModpackNotice } from "./admin/host_modpack_notice";
import { get_article_drafts } from "./article/article";
import * as auth from "./auth/auth";
import type { AuthError } from "./auth/auth";
import type { AccountSummary, AuthProgress } from "./bridge/records/auth";
import { import_prompt_needed } from "./import/settings_import";
import { open_external, PANEL_URL } from "./links";
import { personalModsNotice } from "./personal_mods/personal_mods_notice";
import * as content from "./portal/content";
import { set_staff_rank } from "./settings/settings";
import type { ArticleDraft, ArticleListing, FeedItem, QuorvelProfile, SeasonWinner } from "./bridge/records/portal";
import { gameStore } from "./stores/game_store.svelte";
import type { MinecraftProfile } from "./bridge/records/game";
import { logStore } from "./stores/log_store.svelte";
import { updateStore } from "./stores/update_store.svelte";

export type AuthState =
  | { status: "checking" | "logged_out" | "authenticating" }
  | { status: "logged_in"; profile: MinecraftProfile }
  | { status: "error"; error: AuthError };

export type ListPage = "archive" | "seasons" | "journey" | "home";

export type Route =
  | { name: "home" | "archive" | "seasons" | "journey" | "logs" | "settings" | "admin" }
  | { name: "article"; slug: string; from: ListPage }
  | { name: "editor"; slug: string | null; from: ListPage };

export const REFRESH_PERIOD_MS = 300_000;
export const REFRESH_THROTTLE_MS = 30_000;

const LIST_PAGES: readonly string[] = ["archive", "seasons", "journey"];

function list_page(name: string): ListPage {
  return LIST_PAGES.includes(name) ? (name as ListPage) : "home";
}

export class Root {
  auth: AuthState = $state({ status: "checking" });
  progress: AuthProgress | null = $state(null);
  route: Route = $state({ name: "home" });
  stats: QuorvelProfile | null = $state(null);
  statsFailed = $state(false);
  winners: SeasonWinner[] | null = $state(null);
  winnersFailed = $state(false);
  feed: FeedItem[] | null = $state(null);
  feedFailed = $state(false);
  articles: ArticleListing[] | null = $state(null);
  articlesFailed = $state(false);
  drafts: ArticleDraft[] = $state([]);
  isHost = $state(false);
  showImportPrompt = $state(false);
  switchingAccount = $state(false);

  rank: string | null = $derived(this.stats?.rank ?? null);
  panelAccess: boolean = $derived(this.stats?.panelAccess ?? false);
  canPlay: boolean = $derived(
    this.stats ? this.stats.rank != null || this.stats.inActiveSeason : this.statsFailed,
  );
  isStaff: boolean = $derived(this.rank !== null);
  articleSlugs: string[] = $derived(this.articles?.map((article) => article.slug) ?? []);

  // Called after every route change the root makes, to bring the main area back to its top.
  onRouteChange: () => void = () => {};

  // Every answer of a data load is checked against the account it was asked for: the number
  // grows whenever the signed-in account's data is cleared.
  #account = 0;
  #end_progress: Unlisten | null = null;
  #stopped = false;
  #disarm: () => void = () => {};

  // The subscriptions are asked for all at once and the session restore right behind them,
  // without waiting for their answers: the shell handles the page's messages in the order they
  // come, so each subscription is in place before the restore runs, and the first real state of
  // the page waits for one answer instead of one after another.
  async start(): Promise<void> {
    const progress = auth.on_auth_progress((progress) => (this.progress = progress)).catch(() => null);
    gameStore.openLogs = this.onLogs;
    const stores = Promise.all([gameStore.start().catch(() => {}), logStore.start()]);
    void updateStore.start();
    const restored = this.runRestore();
    const end = await progress;
    if (this.#stopped) {
      end?.();
      return;
    }
    this.#end_progress = end;
    await Promise.all([stores, restored]);
  }

  stop(): void {
    this.#stopped = true;
    this.#end_progress?.();
    this.#end_progress = null;
    gameStore.stop();
    logStore.stop();
    updateStore.stop();
    this.#disarm_refresh();
  }

  // ---- sign-in state ----

  runRestore = async (): Promise<void> => {
    this.#set_auth({ status: "checking" });
    this.progress = null;
    this.retry = this.runRestore;
    try {
      const profile = await auth.restore_session();
      if (profile) this.#signed_in(profile);
      else this.#set_auth({ status: "logged_out" });
    } catch (error) {
      this.#set_auth({ status: "error", error: auth.normaliseError(error) });
    }
  };

  runLogin = async (): Promise<void> => {
    this.#set_auth({ status: "authenticating" });
    this.progress = null;
    this.retry = this.runLogin;
    try {
      this.#signed_in(await auth.login());
    } catch (error) {
      const failure = auth.normaliseError(error);
      this.#set_auth(failure.kind === "cancelled" ? { status: "logged_out" } : { status: "error", error: failure });
    }
  };

  // The sign-in action that ran last: what the login page's retry runs again.
  retry: () => Promise<void> = $state(this.runRestore);

  runLogout = async (): Promise<void> => {
    await auth.logout().catch(() => {});
    this.clearSignedInData();
    gameStore.reset();
    await this.runRestore();
  };

  // One account action at a time; the signed-in layout stays on screen while it runs.
  runAccountAction = async (action: () => Promise<AccountSummary>): Promise<void> => {
    if (this.switchingAccount) return;
    this.switchingAccount = true;
    try {
      this.#signed_in(await action());
    } catch (error) {
      const failure = auth.normaliseError(error);
      if (failure.kind !== "cancelled") console.error("[compte]", failure.message);
    } finally {
      this.switchingAccount = false;
    }
  };

  onLogin = (): Promise<void> => this.runLogin();
  onAddAccount = (): Promise<void> => this.runAccountAction(auth.login);
  onSwitchAccount = (uuid: string): Promise<void> => this.runAccountAction(() => auth.switch_account(uuid));
  onRemoveAccount = async (uuid: string): Promise<void> => {
    await auth.remove_account(uuid).catch(() => {});
  };
  onCancel = (): void => void auth.cancel_login().catch(() => {});
  onCancelAccountSwitch = this.onCancel;

  #signed_in(account: AccountSummary): void {
    const profile = { uuid: account.uuid, username: account.username };
    this.#set_auth({ status: "logged_in", profile });
    this.loadAfterSignIn(profile.uuid);
  }

  #set_auth(next: AuthState): void {
    this.auth = next;
    if (next.status !== "checking") report_first_paint();
    this.#disarm_refresh();
    if (next.status === "logged_in") this.#arm_refresh(next.profile.uuid);
  }

  // ---- signed-in data ----

  clearSignedInData(): void {
    this.#account++;
    this.isHost = false;
    this.#go({ name: "home" });
    this.articles = null;
    this.articlesFailed = false;
    this.drafts = [];
    this.stats = null;
    this.statsFailed = false;
    this.winners = null;
    this.feed = null;
    this.winnersFailed = false;
    this.feedFailed = false;
  }

  // A guard that stays true while the account whose data is being loaded is still the one shown.
  #still_current(): () => boolean {
    const account = this.#account;
    return () => account === this.#account && !this.#stopped;
  }

  loadAfterSignIn(uuid: string): void {
    this.clearSignedInData();
    const current = this.#still_current();
    content.get_quorvel_profile(uuid).then(
      (record) => {
        if (!current()) return;
        this.stats = record;
        this.#store_staff_rank(record, current, true);
      },
      () => current() && (this.statsFailed = true),
    );
    content.get_latest_winners().then(
      (winners) => current() && (this.winners = winners),
      () => current() && (this.winnersFailed = true),
    );
    content.get_feed().then(
      (feed) => current() && (this.feed = feed),
      () => current() && (this.feedFailed = true),
    );
    void this.#load_drafts(current);
    void this.#check_host(current);
    void gameStore.refresh();
    import_prompt_needed().then(
      (needed) => current() && (this.showImportPrompt = needed === true),
      () => {},
    );
  }

  refreshSignedIn(uuid: string): void {
    const current = this.#still_current();
    content.get_feed().then(
      (feed) => {
        if (!current()) return;
        this.feed = feed;
        this.feedFailed = false;
      },
      () => {},
    );
    content.get_latest_winners().then(
      (winners) => {
        if (!current()) return;
        this.winners = winners;
        this.winnersFailed = false;
      },
      () => {},
    );
    content.get_quorvel_profile(uuid).then(
      (record) => {
        if (!current()) return;
        this.stats = record;
        this.statsFailed = false;
        this.#store_staff_rank(record, current, false);
      },
      () => {},
    );
    if (gameStore.phase === "idle") void gameStore.refresh({ background: true });
    void this.#check_host(current);
    void this.#load_drafts(current);
  }

  #store_staff_rank(record: QuorvelProfile, current: () => boolean, notice: boolean): void {
    const staff = record.rank != null;
    set_staff_rank(staff).then(
      () => notice && staff && current() && void personalModsNotice(),
      () => {},
    );
  }

  async #load_drafts(current: () => boolean): Promise<void> {
    const drafts = await get_article_drafts().catch(() => []);
    if (current()) this.drafts = Array.isArray(drafts) ? drafts : [];
  }

  async #check_host(current: () => boolean): Promise<void> {
    try {
      const view = await admin_get_modpack();
      if (!current()) return;
      this.isHost = true;
      void hostModpackNotice(view);
    } catch {
      if (current()) this.isHost = false;
    }
  }

  // ---- periodic refresh ----

  #arm_refresh(uuid: string): void {
    let last = Date.now();
    // The timer's ticks and the focus events share one throttle.
    const attempt = () => {
      const now = Date.now();
      if (now - last < REFRESH_THROTTLE_MS) return;
      last = now;
      this.refreshSignedIn(uuid);
    };
    const timer = setInterval(attempt, REFRESH_PERIOD_MS);
    window.addEventListener("focus", attempt);
    this.#disarm = () => {
      clearInterval(timer);
      window.removeEventListener("focus", attempt);
    };
  }

  #disarm_refresh(): void {
    this.#disarm();
    this.#disarm = () => {};
  }

  // ---- navigation ----

  #go(route: Route): void {
    this.route = route;
    this.onRouteChange();
  }

  onHome = (): void => this.#go({ name: "home" });
  onJourney = (): void => this.#go({ name: "journey" });
  onLogs = (): void => this.#go({ name: "logs" });
  onSettings = (): void => this.#go({ name: "settings" });
  onAdmin = (): void => this.#go({ name: "admin" });
  onArchive = (): void => this.#open_list_page("archive");
  onSeasons = (): void => this.#open_list_page("seasons");

  onPanel = (): void => open_external(PANEL_URL);

  #open_list_page(name: "archive" | "seasons"): void {
    this.#go({ name });
    this.articlesFailed = false;
    const current = this.#still_current();
    void this.#load_drafts(current);
    content.get_articles().then(
      (articles) => current() && (this.articles = articles),
      () => current() && (this.articlesFailed = true),
    );
  }

  #back_to(from: ListPage): void {
    if (from === "archive") this.onArchive();
    else if (from === "seasons") this.onSeasons();
    else if (from === "journey") this.onJourney();
    else this.onHome();
  }

  onOpenArticle = (slug: string): void => {
    this.#go({ name: "article", slug, from: list_page(this.route.name) });
  };

  onEdit = (slug: string | null): void => {
    const base = this.route.name === "article" ? this.route.from : this.route.name;
    this.#go({ name: "editor", slug, from: list_page(base) });
  };

  onNewArticle = (): void => this.onEdit(null);

  onClose = (slug: string | null): void => {
    if (this.route.name !== "editor") return;
    if (slug !== null) this.#go({ name: "article", slug, from: this.route.from });
    else this.#back_to(this.route.from);
  };

  onBack = (): void => {
    if (this.route.name === "article") this.#back_to(this.route.from);
    else this.onHome();
  };

  // After an article was saved, published, withdrawn or removed.
  onChange = async (): Promise<void> => {
    const current = this.#still_current();
    const feed = await content.get_feed().catch(() => null);
    if (feed && current()) this.feed = feed;
    await this.#load_drafts(current);
  };

  onPublished = (): Promise<void> => gameStore.refresh();
}
