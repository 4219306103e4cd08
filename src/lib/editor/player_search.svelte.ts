// The players dialog's search: from two characters on, a quarter of a second after the last
// change; an answer for a text that has changed since is dropped.

export interface FoundPlayer {
  uuid: string;
  username: string;
}

export const SEARCH_DELAY_MS = 250;

// The community API's "players" member, of which only well-formed entries are kept.
function found_players(reply: unknown): FoundPlayer[] {
  if (!Array.isArray(reply)) return [];
  return reply.filter(
    (entry: unknown): entry is FoundPlayer =>
      typeof entry === "object" &&
      entry !== null &&
      "uuid" in entry &&
      typeof entry.uuid === "string" &&
      "username" in entry &&
      typeof entry.username === "string",
  );
}

export class PlayerSearch {
  results: FoundPlayer[] = $state([]);
  failed = $state(false);
  #text = $state("");
  #timer: ReturnType<typeof setTimeout> | undefined;
  readonly #search: (query: string) => Promise<unknown>;

  constructor(search: (query: string) => Promise<unknown>) {
    this.#search = search;
  }

  get text(): string {
    return this.#text;
  }

  set text(text: string) {
    this.#text = text;
    this.results = [];
    this.failed = false;
    clearTimeout(this.#timer);
    const query = text.trim();
    if (query.length < 2) return;
    this.#timer = setTimeout(() => {
      this.#search(query).then(
        (reply) => {
          if (this.#text.trim() === query) this.results = found_players(reply);
        },
        () => {
          this.failed = true;
        },
      );
    }, SEARCH_DELAY_MS);
  }
}
