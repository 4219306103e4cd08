// jsdom lays nothing out: this stand-in for ResizeObserver lets a test change an element's
// measures and report the resize to whoever observes it. Installed with vi.stubGlobal.
import { vi } from "vitest";

const observed = new Map<Element, ResizeObserverStandIn>();

class ResizeObserverStandIn {
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(target: Element) {
    observed.set(target, this);
  }
  unobserve(target: Element) {
    observed.delete(target);
  }
  disconnect() {
    for (const [target, observer] of observed) if (observer === this) observed.delete(target);
  }
  report(target: Element) {
    this.callback([{ target } as ResizeObserverEntry], this);
  }
}

export function stub_resize_observer(): void {
  vi.stubGlobal("ResizeObserver", ResizeObserverStandIn);
}

export function forget_resize_observers(): void {
  observed.clear();
  vi.unstubAllGlobals();
}

// Gives the element measures (clientWidth, scrollHeight…) as layout would.
export function set_measures(element: Element, measures: Record<string, number>): void {
  for (const [name, value] of Object.entries(measures)) {
    Object.defineProperty(element, name, { value, configurable: true });
  }
}

// Tells the element's observer that it changed size.
export function report_resize(element: Element): void {
  const observer = observed.get(element);
  if (!observer) throw new Error("nothing observes this element");
  observer.report(element);
}

export function resize(element: Element, measures: Record<string, number>): void {
  set_measures(element, measures);
  report_resize(element);
}
