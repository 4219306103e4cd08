import type { ToastTone } from "./toasts.svelte";

export interface ToastLook {
  color: string;
  label: string;
  role: "status" | "alert";
  icon: "check" | "exclamation" | "info";
}

const LOOKS: Record<ToastTone, ToastLook> = {
  success: { color: "var(--color-qv-ok)", label: "Réussi", role: "status", icon: "check" },
  danger: { color: "var(--color-qv-danger)", label: "Erreur", role: "alert", icon: "exclamation" },
  neutral: { color: "var(--color-qv-blue)", label: "Information", role: "status", icon: "info" },
};

// Any tone that is not known is shown as neutral.
export function toast_look(tone: string): ToastLook {
  return Object.hasOwn(LOOKS, tone) ? LOOKS[tone as ToastTone] : LOOKS.neutral;
}
