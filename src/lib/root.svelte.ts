// The web UI's spine: the session, the router and the signed-in player's content, wired
// together, with the stores of the game, its logs and the launcher's updates started beside them.
import { ContentStore } from "./stores/content_store.svelte";
import { gameStore } from "./stores/game_store.svelte";
import { logStore } from "./stores/log_store.svelte";
import { Router } from "./stores/router.svelte";
import { SessionStore } from "./stores/session_store.svelte";
import { updateStore } from "./stores/update_store.svelte";

export class Root {
  readonly content = new ContentStore();
  readonly router = new Router({ onArticleList: () => this.content.loadArticles() });
  readonly session = new SessionStore({
    onSignedIn: (uuid) => {
      this.router.onHome();
      this.content.showAccount(uuid);
    },
    onSignedOut: () => {
      this.router.onHome();
      this.content.clear();
      gameStore.reset();
    },
  });

  // The subscriptions are asked for all at once and the session restore right behind them,
  // without waiting for their answers: the shell handles the page's messages in the order they
  // come, so each subscription is in place before the restore runs, and the first real state of
  // the page waits for one answer instead of one after another.
  async start(): Promise<void> {
    const progress = this.session.listen();
    gameStore.openLogs = this.router.onLogs;
    const stores = Promise.all([gameStore.start().catch(() => {}), logStore.start()]);
    void updateStore.start();
    const restored = this.session.runRestore();
    await Promise.all([progress, stores, restored]);
  }

  stop(): void {
    this.session.stop();
    this.content.stop();
    gameStore.stop();
    logStore.stop();
    updateStore.stop();
  }

  // After a modpack publication, the game's status is asked for again.
  onPublished = (): Promise<void> => gameStore.refresh();
}
