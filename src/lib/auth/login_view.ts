// What the login page computes from its inputs: the progress bar's width, the two parts of a
// failure message, and the remembered login pictures.
import type { AuthProgress } from "../bridge/records/auth";

export const LOGIN_IMAGES_KEY = "qv-login-images";
const MIN_PERCENT = 4;

// Never an empty bar: a sign-in that has not reported a step yet still shows that it runs.
export function progress_percent(progress: AuthProgress | null): number {
  if (!progress || !(progress.total > 0)) return MIN_PERCENT;
  return Math.max(MIN_PERCENT, Math.round((progress.completed / progress.total) * 100));
}

// The first sentence is the headline; the rest follows in the body colour.
export function split_message(message: string): { lead: string; rest: string } {
  const end = message.indexOf(". ");
  if (end < 0) return { lead: message, rest: "" };
  return { lead: message.slice(0, end + 1), rest: message.slice(end + 2) };
}

// Reading the storage itself may be refused; that counts as an empty list.
export function stored_login_images(storage: () => Storage): string[] {
  try {
    const value: unknown = JSON.parse(storage().getItem(LOGIN_IMAGES_KEY) ?? "[]");
    return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
  } catch {
    return [];
  }
}

export function store_login_images(storage: () => Storage, urls: string[]): void {
  try {
    storage().setItem(LOGIN_IMAGES_KEY, JSON.stringify(urls));
  } catch {
    // A full or refused storage keeps the previous list.
  }
}

export function pick_random<T>(items: readonly T[]): T | undefined {
  return items.length > 0 ? items[Math.floor(Math.random() * items.length)] : undefined;
}
