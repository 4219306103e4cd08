import type { LogEntry } from "./log_entries";

// Colour class of a displayed entry.
export function entry_tone(entry: LogEntry): string {
  if (entry.source === "launcher") {
    return /^(Erreur|Échec)/.test(entry.message) ? "text-qv-danger" : "text-qv-blue";
  }
  if (entry.level === "ERROR" || entry.level === "FATAL") return "text-qv-danger";
  if (entry.level === "WARN") return "text-qv-gold";
  return "text-qv-text/80";
}

// The folded trace's summary: its first line, and how many lines the open trace adds.
export function trace_summary(trace: string): string {
  const lines = trace.split("\n");
  return lines.length > 1 ? `${lines[0]} · +${lines.length - 1} lignes` : lines[0];
}
