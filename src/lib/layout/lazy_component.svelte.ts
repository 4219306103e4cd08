import type { Component } from "svelte";

type Loader<Props extends Record<string, unknown>> = () => Promise<{ default: Component<Props> }>;

// A component kept out of the first script: its chunk is fetched the first time `current` is
// read, and `current` stays null until it is in. A failed fetch is tried again at the next read.
export class LazyComponent<Props extends Record<string, unknown>> {
  #component: Component<Props> | null = $state(null);
  #asked = false;
  readonly #load: Loader<Props>;

  constructor(load: Loader<Props>) {
    this.#load = load;
  }

  get current(): Component<Props> | null {
    if (!this.#asked) {
      this.#asked = true;
      this.#load().then(
        (module) => (this.#component = module.default),
        () => (this.#asked = false),
      );
    }
    return this.#component;
  }
}
