// An open dialog holds the keyboard: the focus moves into it, Tab and Shift+Tab go round inside
// it, and the rest of the window is inert, so that neither the keyboard nor the pointer reaches
// what lies behind it. Dialogs opened over one another stack: only the last one is live. When a
// dialog closes, the focus goes back to what had it when the dialog opened, or, when that was
// nothing (the page's body) or is gone, to the first control of what is live again: the focus never
// falls to the page's body, where Tab would start again from its top.
//
// The toasts stay live over every dialog (they are announced, and can be closed): their group
// carries the attribute below.

const ABOVE_DIALOGS = "data-above-dialogs";

interface Modal {
  layer: HTMLElement;
  opener: Element | null;
}

const stack: Modal[] = [];
// The elements this module made inert, to be given back as they were.
const made_inert = new Set<Element>();
let watcher: MutationObserver | null = null;

const CANDIDATES = [
  "a[href]",
  "button",
  "input:not([type=hidden])",
  "select",
  "textarea",
  "[tabindex]",
  '[contenteditable]:not([contenteditable="false"])',
].join(",");

// What a user types into: when a dialog opens, the field marked autofocus takes the focus, else
// the first of them.
const FIELDS = ["input", "select", "textarea", "[contenteditable]", '[aria-haspopup="listbox"]', '[role="combobox"]'].join(",");

function shown(element: HTMLElement): boolean {
  if (typeof element.checkVisibility === "function") return element.checkVisibility({ visibilityProperty: true });
  return element.closest("[hidden]") === null;
}

// The elements of `root` that Tab reaches, in document order.
function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (element) => element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled && element.closest("[inert]") === null && shown(element),
  );
}

function focus_first(layer: HTMLElement) {
  const reachable = tabbables(layer);
  const target =
    reachable.find((element) => element.autofocus) ?? reachable.find((element) => element.matches(FIELDS)) ?? reachable[0] ?? layer;
  target.focus();
}

function release_inert() {
  for (const element of made_inert) element.removeAttribute("inert");
  made_inert.clear();
  watcher?.disconnect();
}

// Makes inert every element beside the path from the top dialog up to the body, and keeps doing
// so as elements come in beside it.
function isolate() {
  release_inert();
  const top = stack.at(-1);
  if (!top) {
    watcher = null;
    return;
  }
  watcher ??= new MutationObserver(isolate);
  for (let node: Element = top.layer; node.parentElement && node !== document.body; node = node.parentElement) {
    const parent = node.parentElement;
    for (const sibling of parent.children) {
      if (sibling === node) continue;
      if (sibling.hasAttribute("inert") || sibling.hasAttribute(ABOVE_DIALOGS)) continue;
      sibling.setAttribute("inert", "");
      made_inert.add(sibling);
    }
    watcher.observe(parent, { childList: true });
  }
}

function on_key(event: KeyboardEvent) {
  const top = stack.at(-1);
  // The desktop's window names Shift+Tab by its key's code only (its key is "Unidentified").
  const tab = event.key === "Tab" || event.code === "Tab";
  if (!top || !tab || event.defaultPrevented) return;
  const reachable = tabbables(top.layer);
  const active = document.activeElement;
  const inside = active instanceof HTMLElement && top.layer.contains(active);
  if (reachable.length === 0) {
    event.preventDefault();
    top.layer.focus();
    return;
  }
  const [first, last] = [reachable[0], reachable[reachable.length - 1]];
  if (event.shiftKey && (!inside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

function focus_after(closed: Modal) {
  const back = closed.opener;
  if (back instanceof HTMLElement && back !== document.body && back.isConnected && back.closest("[inert]") === null) {
    back.focus();
    if (document.activeElement === back) return;
  }
  const live = stack.at(-1)?.layer ?? document.body;
  const first = tabbables(live).find((element) => !closed.layer.contains(element) && element.closest(`[${ABOVE_DIALOGS}]`) === null);
  first?.focus();
}

// Makes `layer` (a dialog's layer, in the page) the live part of the window until the returned
// function is called. `opener` is what had the focus before the dialog came: read it before the
// dialog's content is created, since a field of it may take the focus as it is.
export function hold_focus(layer: HTMLElement, opener: Element | null): () => void {
  const modal: Modal = { layer, opener };
  if (stack.length === 0) document.addEventListener("keydown", on_key, true);
  stack.push(modal);
  isolate();
  if (!layer.contains(document.activeElement)) focus_first(layer);
  return () => {
    const was_top = stack.at(-1) === modal;
    stack.splice(stack.indexOf(modal), 1);
    isolate();
    if (stack.length === 0) document.removeEventListener("keydown", on_key, true);
    if (was_top) focus_after(modal);
  };
}

// Whether `layer` is the dialog that the keyboard reaches (the last one opened).
export function is_top(layer: HTMLElement | undefined): boolean {
  return layer !== undefined && stack.at(-1)?.layer === layer;
}
