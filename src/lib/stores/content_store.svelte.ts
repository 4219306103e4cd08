// What the signed-in player's pages show: their record, the feed, the season winners, the
// article listings and drafts, whether they host the modpack; loaded at sign-in and kept fresh
// while the account is shown.
import { admin_get_modpack } from "../admin/admin";
import { hostModpackNotice } from "../admin/host_modpack_notice";
import { get_article_drafts } from "../article/article";
import type { ArticleDraft, ArticleListing, FeedItem, QuorvelProfile, SeasonWinner } from "../bridge/records/portal";
import { import_prompt_needed } from "../import/settings_import";
import { personalModsNotice } from "../personal_mods/personal_mods_notice";
import * as content from "../portal/content";
import { set_staff_rank } from "../settings/settings";
import { gameStore } from "./game_store.svelte";

export const REFRESH_PERIOD_MS = 300_000;
export const REFRESH_THROTTLE_MS = 30_000;

// Runs `refresh` every period and whenever the window gets the focus, both sharing one throttle.
// Returns what stops it.
function refresh_while_shown(refresh: () => void): () => void {
  let last = Date.now();
  const attempt = () => {
    const now = Date.now();
    if (now - last < REFRESH_THROTTLE_MS) return;
    last = now;
    refresh();
  };
  const timer = setInterval(attempt, REFRESH_PERIOD_MS);
  window.addEventListener("focus", attempt);
  return () => {
    clearInterval(timer);
    window.removeEventListener("focus", attempt);
  };
}

export class ContentStore {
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

  rank: string | null = $derived(this.stats?.rank ?? null);
  panelAccess: boolean = $derived(this.stats?.panelAccess ?? false);
  canPlay: boolean = $derived(this.stats ? this.stats.rank != null || this.stats.inActiveSeason : this.statsFailed);
  isStaff: boolean = $derived(this.rank !== null);
  articleSlugs: string[] = $derived(this.articles?.map((article) => article.slug) ?? []);

  // Every answer of a load is checked against the account it was asked for: the number grows
  // whenever the data is cleared.
  #account = 0;
  #stopped = false;
  #stop_refresh: () => void = () => {};

  // Forgets the shown account's data and stops its refresh: answers still on their way are dropped.
  clear(): void {
    this.#account++;
    this.#end_refresh();
    this.isHost = false;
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

  stop(): void {
    this.#stopped = true;
    this.#end_refresh();
  }

  #end_refresh(): void {
    this.#stop_refresh();
    this.#stop_refresh = () => {};
  }

  // A guard that stays true while the account whose data is being loaded is still the one shown.
  #still_current(): () => boolean {
    const account = this.#account;
    return () => account === this.#account && !this.#stopped;
  }

  // Loads the data of the account just signed in, in place of the previous one's, and keeps it fresh.
  showAccount(uuid: string): void {
    this.clear();
    this.#stop_refresh = refresh_while_shown(() => this.refresh(uuid));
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

  // Asks for everything again; a failed answer keeps what is shown.
  refresh(uuid: string): void {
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

  // The listings of the news archive and the seasons page, with the drafts beside them.
  loadArticles(): void {
    this.articlesFailed = false;
    const current = this.#still_current();
    void this.#load_drafts(current);
    content.get_articles().then(
      (articles) => current() && (this.articles = articles),
      () => current() && (this.articlesFailed = true),
    );
  }

  // After an article was saved, published, withdrawn or removed.
  onArticleChange = async (): Promise<void> => {
    const current = this.#still_current();
    const feed = await content.get_feed().catch(() => null);
    if (feed && current()) this.feed = feed;
    await this.#load_drafts(current);
  };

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
}
