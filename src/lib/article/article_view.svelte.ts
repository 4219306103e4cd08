// The article page's state: the article shown, and the staff actions on it.
import { delete_article, get_article, set_article_published, set_season_published } from "./article";
import type { Article, Removable } from "../bridge/records/portal";

export type Confirmation = "publication" | "removal" | null;

// A season summary carries its season number; news carry null (or 0).
export function summary_season(article: Article): number | null {
  return typeof article.season === "number" && article.season !== 0 ? article.season : null;
}

export function publication_question(article: Article): string {
  const noun = summary_season(article) !== null ? "ce résumé" : "cet article";
  return article.draft ? `Publier ${noun} pour tous les joueurs ?` : `Retirer ${noun} pour les joueurs ?`;
}

export function removal_question(removable: Removable): string {
  return removable === "delete" ? "Supprimer définitivement cet article ?" : "Retirer les modifications et revenir au texte d’origine ?";
}

export interface ArticleViewHooks {
  onBack: () => void;
  onPublicationChange: () => void;
}

export class ArticleView {
  article: Article | null = $state(null);
  failed = $state(false);
  confirm: Confirmation = $state(null);
  busy = $state(false);
  actionFailed = $state(false);

  #hooks: ArticleViewHooks;
  // Grows with every slug shown: answers for an earlier one are dropped.
  #visit = 0;

  constructor(hooks: ArticleViewHooks) {
    this.#hooks = hooks;
  }

  show(slug: string): void {
    const visit = ++this.#visit;
    this.article = null;
    this.failed = false;
    this.confirm = null;
    this.busy = false;
    this.actionFailed = false;
    get_article(slug).then(
      (article) => visit === this.#visit && (this.article = article),
      () => visit === this.#visit && (this.failed = true),
    );
  }

  publish = (): Promise<void> =>
    this.#act(async (article, current) => {
      const published = article.draft === true;
      const season = summary_season(article);
      let slug = article.slug;
      if (season !== null) await set_season_published(season, published);
      else slug = await set_article_published(article.slug, published);
      const fresh = await get_article(slug, false);
      if (current()) this.#settle(fresh);
      this.#hooks.onPublicationChange();
    });

  remove = (): Promise<void> =>
    this.#act(async (article, current) => {
      await delete_article(article.slug);
      this.#hooks.onPublicationChange();
      if (article.removable === "delete") {
        if (current()) this.#hooks.onBack();
        return;
      }
      const fresh = await get_article(article.slug, false);
      if (current()) this.#settle(fresh);
    });

  #settle(fresh: Article): void {
    this.article = fresh;
    this.confirm = null;
  }

  // Runs one staff action on the article shown. `current` tells whether the page still shows the
  // same slug: a late answer changes nothing on screen.
  async #act(action: (article: Article, current: () => boolean) => Promise<void>): Promise<void> {
    const article = this.article;
    if (!article || this.busy) return;
    const visit = this.#visit;
    const current = () => visit === this.#visit;
    this.busy = true;
    this.actionFailed = false;
    try {
      await action(article, current);
    } catch {
      if (current()) this.actionFailed = true;
    } finally {
      if (current()) this.busy = false;
    }
  }
}
