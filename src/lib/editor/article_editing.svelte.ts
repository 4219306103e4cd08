// The editor page's state: the article being edited, what is not saved yet, saving, publishing
// and removing it, and the question asked before leaving with unsaved changes.
import { create_article, delete_article, get_article, pick_article_image, save_article, set_article_published } from "../article/article";
import { error_text } from "../bridge/bridge";
import type { Article, Block, FeedItem } from "../bridge/records/portal";
import { article_body, card_applications, card_button, card_text, CARD_BUTTON_ERROR, type CardSettings } from "./article_form";

export interface ArticleEditingHooks {
  // The body's blocks as the editor holds them; null while there is no editor yet.
  blocks: () => Block[] | null;
  // The article was saved, published or removed.
  onChange: () => void;
  // Leaves the editor, for the article of this slug, or for the list when null.
  onClose: (slug: string | null) => void;
  // A card button that cannot be saved: its settings are shown.
  onCardRefused: () => void;
}

export interface Removal {
  button: string;
  question: string;
  confirm: string;
}

const EMPTY_CARD: CardSettings = { label: "", url: "", applications_shown: false, applications_open: true, deadline: "" };

export class ArticleEditing {
  // Null until a new article is first saved.
  slug: string | null = $state(null);
  article: Article | null = $state(null);
  loaded = $state(false);
  loadFailed = $state(false);
  title = $state("");
  cover: string | null = $state(null);
  card: CardSettings = $state({ ...EMPTY_CARD });
  changed = $state(false);
  saving = $state(false);
  removing = $state(false);
  error = $state("");
  confirmLeave = $state(false);
  confirmRemove = $state(false);

  seasonArticle: boolean = $derived(this.article?.season != null);
  publishable: boolean = $derived(!this.seasonArticle && (this.article === null || this.article.draft === true));
  // A new article is created as a draft.
  saveLabel: string = $derived(
    (this.article !== null && !this.article.draft) || this.seasonArticle ? "Enregistrer" : "Enregistrer le brouillon",
  );
  status: string = $derived(
    this.error ||
      (this.saving ? "Enregistrement…" : this.changed ? "Modifications non enregistrées" : this.slug !== null ? "Enregistré" : ""),
  );
  // What the article's header shows while it is edited.
  heading = $derived({
    title: this.title,
    image: this.cover,
    date: this.article?.date ?? null,
    updatedAt: this.article?.updatedAt ?? null,
    author: this.article?.author ?? null,
    authorUuid: this.article?.authorUuid ?? null,
    season: this.article?.season ?? null,
    seasonInfo: this.article?.seasonInfo ?? null,
  });
  removal: Removal = $derived(
    this.article?.removable === "reset"
      ? {
          button: "Rétablir le texte d’origine",
          question: "Retirer les modifications et revenir au texte d’origine ?",
          confirm: "Rétablir",
        }
      : this.article?.draft
        ? { button: "Supprimer le brouillon", question: "Supprimer définitivement ce brouillon ?", confirm: "Supprimer" }
        : { button: "Supprimer l'article", question: "Supprimer définitivement cet article ?", confirm: "Supprimer" },
  );

  #hooks: ArticleEditingHooks;

  constructor(slug: string | null, hooks: ArticleEditingHooks) {
    this.slug = slug;
    this.#hooks = hooks;
  }

  async load(): Promise<void> {
    if (this.slug === null) {
      this.loaded = true;
      return;
    }
    try {
      const found = await get_article(this.slug, false);
      this.article = found;
      this.title = found.title ?? "";
      this.cover = found.image ?? null;
      this.card = {
        label: found.card?.button?.label ?? "",
        url: found.card?.button?.url ?? "",
        applications_shown: found.card?.applications != null,
        applications_open: found.card?.applications?.open ?? true,
        deadline: found.card?.applications?.deadline ?? "",
      };
      this.loaded = true;
    } catch {
      this.loadFailed = true;
    }
  }

  // Something was edited since the last save.
  touch = (): void => {
    this.changed = true;
  };

  showFailure(failure: unknown): void {
    this.error = error_text(failure);
  }

  async chooseCover(): Promise<void> {
    try {
      const address = await pick_article_image();
      if (address === null) return;
      this.cover = address;
      this.touch();
    } catch (failure) {
      this.showFailure(failure);
    }
  }

  removeCover(): void {
    this.cover = null;
    this.touch();
  }

  // The home card as it would show with the body's blocks.
  previewCard(blocks: readonly Block[]): FeedItem {
    return {
      id: "apercu",
      article: "apercu",
      type: "news",
      title: this.title.trim() || "Titre de l'article",
      text: card_text(blocks),
      image: this.cover,
      button: card_button(this.card) ?? null,
      applications: card_applications(this.card),
    };
  }

  async save(): Promise<Article | null> {
    const blocks = this.#hooks.blocks();
    if (blocks === null) return null;
    if (this.title.trim() === "") {
      this.error = "Le titre est obligatoire.";
      return null;
    }
    const button = card_button(this.card);
    if (button === undefined) {
      this.error = CARD_BUTTON_ERROR;
      this.#hooks.onCardRefused();
      return null;
    }
    this.saving = true;
    this.error = "";
    try {
      const sent = article_body(this.title, this.cover, blocks, button, this.card);
      const reply = await (this.slug === null ? create_article(sent) : save_article(this.slug, sent));
      this.article = reply;
      this.slug = reply.slug;
      this.changed = false;
      this.#hooks.onChange();
      return reply;
    } catch (failure) {
      this.showFailure(failure);
      return null;
    } finally {
      this.saving = false;
    }
  }

  // Saves, publishes and leaves for the published article.
  async publish(): Promise<void> {
    const saved = await this.save();
    if (!saved) return;
    this.saving = true;
    try {
      const published = await set_article_published(saved.slug, true);
      this.#hooks.onChange();
      this.#hooks.onClose(published);
    } catch (failure) {
      this.showFailure(failure);
    } finally {
      this.saving = false;
    }
  }

  async remove(): Promise<void> {
    const { slug, article } = this;
    if (slug === null || !article) return;
    this.removing = true;
    try {
      await delete_article(slug);
      this.changed = false;
      this.#hooks.onChange();
      this.#hooks.onClose(article.removable === "reset" ? slug : null);
    } catch (failure) {
      this.showFailure(failure);
      this.confirmRemove = false;
    } finally {
      this.removing = false;
    }
  }

  // Leaves, unless changes are not saved: then the question is asked first.
  leave = (): void => {
    if (this.changed) this.confirmLeave = true;
    else this.#hooks.onClose(this.slug);
  };

  leaveUnsaved = (): void => this.#hooks.onClose(this.slug);

  keepWriting = (): void => {
    this.confirmLeave = false;
  };

  // After the season's settings were saved, shows their new values.
  async reloadSeason(): Promise<void> {
    if (this.slug === null) return;
    try {
      const fresh = await get_article(this.slug, false);
      if (this.article) this.article = { ...this.article, seasonInfo: fresh.seasonInfo };
    } catch {
      // The form keeps the values it had.
    }
  }
}
