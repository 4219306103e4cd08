// The types that the end-to-end helpers and tests share, read from their JSDoc
// (`@import { Browser, Launcher } from "./types.js"`).
import type { Browser, ChainablePromiseElement, Element } from "webdriverio";

export type { Launcher } from "./harness.mjs";
// The WebDriver session on the launcher's page, and an element of the page as the session holds
// it (or as `browser.$` gives it, before it is awaited).
export type { Browser, ChainablePromiseElement, Element };

// What a test asks of its launcher (the Launcher class says what each one does).
export interface LauncherOptions {
  window_manager?: boolean;
  standins?: boolean;
  keyring?: boolean;
  screen?: string;
  env?: Record<string, string>;
  program_copy?: boolean | "read-only";
  direct?: boolean;
  binary?: string;
  demo?: boolean;
}

// The launcher's environment: the test's own X server, bus and folders are always set; the
// stand-ins' addresses (QUORVEL_API_URL, QUORVEL_TEST_CA_FILE, …) only when the test asks for them.
export interface LauncherEnv extends NodeJS.ProcessEnv {
  DISPLAY: string;
  DBUS_SESSION_BUS_ADDRESS: string;
  XDG_RUNTIME_DIR: string;
  HOME: string;
  XDG_DATA_HOME: string;
  XDG_CONFIG_HOME: string;
  XDG_CACHE_HOME: string;
  QUORVEL_TEST_APP_ID: string;
  QUORVEL_TEST_READY_FILE: string;
}

// A process found through /proc: its id and the name the kernel keeps (15 characters at most).
export interface ProcessEntry {
  pid: number;
  name: string;
}

// How a second start of the launcher ended.
export interface SecondStart {
  status: number | null;
  signal: NodeJS.Signals | null;
  elapsed_ms: number;
}

// The native side's answer to a command, as it sends it: what a value or an error holds is
// whatever JSON the command gives, for the test to check.
export type Envelope<T = unknown> = { ok: true; value: T } | { ok: false; error: unknown };

// A box in window pixels, as a page script reads it from getBoundingClientRect.
export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// What is left of T once its falsy values are set aside: what wait_for gives.
export type Truthy<T> = Exclude<T, false | 0 | "" | null | undefined>;

// A Minecraft player as the stand-ins give it: a 32-hex-digit id and a name.
export interface Player {
  id: string;
  name: string;
}

declare global {
  // JSON text is untyped, whoever sent it: the tests' JSON.parse gives unknown, which each caller
  // narrows or states the shape of.
  interface JSON {
    parse(text: string): unknown;
  }
}
