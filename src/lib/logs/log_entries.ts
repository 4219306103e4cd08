// Turns the launcher log's lines into the entries the Logs page shows and copies: levels read from
// the game's text, and the game's XML log events (one event over several lines) merged into one.
import type { LogLine, LogSource } from "../bridge/records/logs";

export interface LogEntry {
  at: number;
  source: LogSource;
  level: string;
  origin: string;
  message: string;
  trace: string;
}

const EVENT_OPEN = "<log4j:Event";
const EVENT_CLOSE = "</log4j:Event>";

// A whole word: neither preceded nor followed by a letter, a digit or an underscore.
function whole_word(word: string): RegExp {
  return new RegExp(`(?<![\\p{L}\\p{N}_])${word}(?![\\p{L}\\p{N}_])`, "u");
}

const ERROR_WORDS = [whole_word("ERROR"), whole_word("FATAL")];
const WARN_WORD = whole_word("WARN");

export function game_line_level(text: string): string {
  if (ERROR_WORDS.some((word) => word.test(text))) return "ERROR";
  if (WARN_WORD.test(text)) return "WARN";
  return "";
}

function plain_entry(line: LogLine): LogEntry {
  return {
    at: line.at,
    source: line.source,
    level: line.source === "jeu" ? game_line_level(line.text) : "",
    origin: "",
    message: line.text,
    trace: "",
  };
}

function attribute(xml: string, name: string): string {
  return new RegExp(`\\b${name}\\s*=\\s*"([^"]*)"`).exec(xml)?.[1] ?? "";
}

// The CDATA content that stands directly inside the element; it ends at the first CDATA closer.
function cdata_of(xml: string, element: string): string {
  const pattern = new RegExp(`<${element}><!\\[CDATA\\[((?:(?!\\]\\]>)[\\s\\S])*)\\]\\]></${element}>`);
  return pattern.exec(xml)?.[1].trim() ?? "";
}

function event_entry(lines: LogLine[]): LogEntry {
  const xml = lines.map((line) => line.text).join("\n");
  const logger = attribute(xml, "logger");
  return {
    at: lines[0].at,
    source: "jeu",
    level: attribute(xml, "level"),
    origin: logger.slice(logger.lastIndexOf(".") + 1),
    message: cdata_of(xml, "log4j:Message"),
    trace: cdata_of(xml, "log4j:Throwable"),
  };
}

export function build_log_entries(lines: readonly LogLine[]): LogEntry[] {
  const entries: LogEntry[] = [];
  let open: LogLine[] | null = null;
  for (const line of lines) {
    if (line.source !== "jeu") {
      entries.push(plain_entry(line));
      continue;
    }
    const trimmed = line.text.trim();
    if (open) {
      open.push(line);
      if (trimmed === EVENT_CLOSE) {
        entries.push(event_entry(open));
        open = null;
      }
    } else if (trimmed.startsWith(EVENT_OPEN)) {
      open = [line];
    } else if (trimmed !== EVENT_CLOSE) {
      entries.push(plain_entry(line));
    }
  }
  // An event cut off at the end shows as its separate lines.
  for (const line of open ?? []) entries.push(plain_entry(line));
  return entries;
}

const TIME_FORMAT: Intl.DateTimeFormatOptions = {
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
  hourCycle: "h23",
};

export function entry_time_text(at: number): string {
  return new Date(at).toLocaleTimeString("fr-CA", TIME_FORMAT);
}

export function entry_copy_text(entry: LogEntry): string {
  let text = `[${entry_time_text(entry.at)}]`;
  if (entry.level) text += ` ${entry.level}`;
  if (entry.origin) text += ` ${entry.origin}:`;
  text += ` ${entry.message}`;
  if (entry.trace) text += `\n${entry.trace}`;
  return text;
}

export function entries_copy_text(entries: readonly LogEntry[]): string {
  return entries.map(entry_copy_text).join("\n");
}
