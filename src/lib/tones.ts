// Colours of the tones shared by the badge, the info pill and the toasts.

export type Tone = "ok" | "warn" | "danger" | "info" | "muted" | "brand" | "violet" | "gold";

export const TONE_COLORS: Record<Tone, string> = {
  ok: "var(--color-qv-ok)",
  warn: "var(--color-qv-warn)",
  danger: "var(--color-qv-danger)",
  info: "var(--color-qv-blue)",
  muted: "var(--color-qv-muted)",
  brand: "var(--color-qv-indigo)",
  violet: "var(--color-qv-violet)",
  gold: "var(--color-qv-gold)",
};
