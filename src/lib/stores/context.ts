// The signed-in layout's stores, handed to the components below the page's root through Svelte's
// context rather than from property to property.
import { getContext, setContext } from "svelte";
import type { ContentStore } from "./content_store.svelte";
import type { Router } from "./router.svelte";
import type { SessionStore } from "./session_store.svelte";

export interface PortalStores {
  session: SessionStore;
  router: Router;
  content: ContentStore;
}

const SESSION = Symbol("session");
const ROUTER = Symbol("router");
const CONTENT = Symbol("content");

// Called while the page's root component is created.
export function set_portal_stores(stores: PortalStores): void {
  setContext(SESSION, stores.session);
  setContext(ROUTER, stores.router);
  setContext(CONTENT, stores.content);
}

// The same stores as a context map, for a component mounted on its own (tests).
export function portal_stores_context(stores: PortalStores): Map<symbol, unknown> {
  return new Map<symbol, unknown>([
    [SESSION, stores.session],
    [ROUTER, stores.router],
    [CONTENT, stores.content],
  ]);
}

function required<T>(key: symbol, name: string): T {
  const store = getContext<T | undefined>(key);
  if (store === undefined) throw new Error(`${name} is not in the component's context`);
  return store;
}

export function get_session(): SessionStore {
  return required(SESSION, "The session store");
}

export function get_router(): Router {
  return required(ROUTER, "The router");
}

export function get_content(): ContentStore {
  return required(CONTENT, "The content store");
}
