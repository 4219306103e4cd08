// Which page the signed-in layout shows, and where an article, its editor and the back button
// lead.
import { open_external, PANEL_URL } from "../links";

export type ListPage = "archive" | "seasons" | "journey" | "home";

export type Route =
  | { name: "home" | "archive" | "seasons" | "journey" | "logs" | "settings" | "admin" }
  | { name: "article"; slug: string; from: ListPage }
  | { name: "editor"; slug: string | null; from: ListPage };

const LIST_PAGES: readonly string[] = ["archive", "seasons", "journey"];

function list_page(name: string): ListPage {
  return LIST_PAGES.includes(name) ? (name as ListPage) : "home";
}

export interface RouterHooks {
  // The news archive or the seasons page was opened: their listings are asked for again.
  onArticleList: () => void;
}

export class Router {
  route: Route = $state({ name: "home" });

  // Called after every route change, to bring the main area back to its top and give it the focus.
  onRouteChange: () => void = () => {};

  #hooks: RouterHooks;

  constructor(hooks: RouterHooks) {
    this.#hooks = hooks;
  }

  #go(route: Route): void {
    this.route = route;
    this.onRouteChange();
  }

  onHome = (): void => this.#go({ name: "home" });
  onJourney = (): void => this.#go({ name: "journey" });
  onLogs = (): void => this.#go({ name: "logs" });
  onSettings = (): void => this.#go({ name: "settings" });
  onAdmin = (): void => this.#go({ name: "admin" });
  onArchive = (): void => this.#open_article_list("archive");
  onSeasons = (): void => this.#open_article_list("seasons");

  onPanel = (): void => open_external(PANEL_URL);

  #open_article_list(name: "archive" | "seasons"): void {
    this.#go({ name });
    this.#hooks.onArticleList();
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
}
