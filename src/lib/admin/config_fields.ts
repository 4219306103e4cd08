// Simple fields of a mod configuration file, found line by line so that an edit rewrites only the
// edited value and leaves comments, order and layout alone.

export type ConfigFormat = "json" | "toml" | "yaml" | "keyvalue";
export type ConfigKind = "boolean" | "number" | "string";
export type ConfigQuote = '"' | "'" | "";

export interface ConfigField {
  line: number;
  section: string;
  key: string;
  kind: ConfigKind;
  value: string;
  help: string[];
  head: string;
  tail: string;
  quote: ConfigQuote;
  // The value as it stands in the file, between its quotes; kept so that an edit can keep the
  // escape sequences the user did not touch.
  raw: string;
  format: ConfigFormat;
}

export function config_format(path: string): ConfigFormat {
  const parts = path.split(".");
  if (parts.length < 2) return "keyvalue";
  switch (parts[parts.length - 1].toLowerCase()) {
    case "json":
    case "json5":
      return "json";
    case "toml":
      return "toml";
    case "yml":
    case "yaml":
      return "yaml";
    default:
      return "keyvalue";
  }
}

const NUMBER = String.raw`-?\d[\d_]*(?:\.\d+)?(?:[eE][+-]?\d+)?`;
const DOUBLE_QUOTED = String.raw`"(?:[^"\\]|\\.)*"`;
const SINGLE_QUOTED = String.raw`'[^']*'`;
// YAML writes a single quote inside a single-quoted text as two.
const YAML_SINGLE_QUOTED = String.raw`'(?:[^']|'')*'`;
const VALUE = `(true|false|${NUMBER}|${DOUBLE_QUOTED}|${SINGLE_QUOTED})`;
const YAML_VALUE = `(true|false|${NUMBER}|${DOUBLE_QUOTED}|${YAML_SINGLE_QUOTED})`;
const NUMBER_ONLY = new RegExp(`^${NUMBER}$`, "u");

const COMMENT = /^\s*(?:#|\/\/|!|;)\s?(.*)$/u;
const JSON_KEY = String.raw`(?:"([^"]+)"|([A-Za-z_][A-Za-z0-9_-]*))`;
const JSON_OPEN = new RegExp(String.raw`^\s*${JSON_KEY}\s*:\s*\{\s*$`, "u");
const JSON_CLOSE = /^\s*[}\]]\s*,?\s*$/u;
const JSON_FIELD = new RegExp(String.raw`^(\s*${JSON_KEY}\s*:\s*)${VALUE}(\s*,?\s*(?:\/\/.*)?)$`, "u");
const TOML_TABLE = /^\s*\[([^[\]]+)\]\s*(?:#.*)?$/u;
const TOML_FIELD = new RegExp(String.raw`^(\s*(?:([A-Za-z0-9_.-]+)|"([^"]*)")\s*=\s*)${VALUE}(\s*(?:#.*)?)$`, "u");
const YAML_PARENT = /^(\s*)([A-Za-z0-9_.-]+):\s*$/u;
const YAML_FIELD = new RegExp(String.raw`^((\s*)([A-Za-z0-9_.-]+):\s+)${YAML_VALUE}(\s*(?:#.*)?)$`, "u");
const KV_SECTION = /^\s*\[([^\]]+)\]\s*$/u;
const KV_FIELD = /^(\s*([^=:#!;[\s][^=:]*)[=:]\s*)(.*?)(\s*)$/u;

interface Match {
  head: string;
  key: string;
  value: string;
  tail: string;
}

export function readConfigValue(text: string, format: ConfigFormat = "keyvalue"): { kind: ConfigKind; value: string; quote: ConfigQuote } {
  const first = text[0];
  if (text.length >= 2 && (first === '"' || first === "'") && text[text.length - 1] === first) {
    const inside = text.slice(1, -1);
    if (first === '"') return { kind: "string", value: inside.replace(/\\(["\\])/gu, "$1"), quote: '"' };
    return { kind: "string", value: format === "yaml" ? inside.replaceAll("''", "'") : inside, quote: "'" };
  }
  if (text === "true" || text === "false") return { kind: "boolean", value: text, quote: "" };
  if (NUMBER_ONLY.test(text)) return { kind: "number", value: text, quote: "" };
  return { kind: "string", value: text, quote: "" };
}

export function parseConfigFields(path: string, text: string): ConfigField[] {
  const format = config_format(path);
  const fields: ConfigField[] = [];
  let help: string[] = [];
  let section = "";
  const json_keys: string[] = [];
  let yaml_keys: { indent: number; key: string }[] = [];

  text.split("\n").forEach((source, line) => {
    const text_line = source.endsWith("\r") ? source.slice(0, -1) : source;
    const comment = COMMENT.exec(text_line);
    if (comment) {
      if (format !== "json") help.push(comment[1].trim());
      return;
    }
    let found: Match | null = null;
    let field_section = section;
    if (format === "json") {
      const open = JSON_OPEN.exec(text_line);
      const m = JSON_FIELD.exec(text_line);
      if (open) json_keys.push(open[1] ?? open[2]);
      else if (JSON_CLOSE.test(text_line)) json_keys.pop();
      else if (m) {
        found = { head: m[1], key: m[2] ?? m[3], value: m[4], tail: m[5] };
        field_section = json_keys.join(".");
      }
    } else if (format === "toml") {
      const table = TOML_TABLE.exec(text_line);
      const m = TOML_FIELD.exec(text_line);
      if (table) section = table[1].trim();
      else if (m) {
        found = { head: m[1], key: m[2] ?? m[3], value: m[4], tail: m[5] };
        field_section = section;
      }
    } else if (format === "yaml") {
      const parent = YAML_PARENT.exec(text_line);
      const m = YAML_FIELD.exec(text_line);
      if (parent) {
        const indent = parent[1].length;
        yaml_keys = yaml_keys.filter((entry) => entry.indent < indent);
        yaml_keys.push({ indent, key: parent[2] });
        return; // the help above a parent key goes to its first field
      }
      if (m) {
        const indent = m[2].length;
        yaml_keys = yaml_keys.filter((entry) => entry.indent < indent);
        found = { head: m[1], key: m[3], value: m[4], tail: m[5] };
        field_section = yaml_keys.map((entry) => entry.key).join(".");
      }
    } else {
      const named = KV_SECTION.exec(text_line);
      const m = KV_FIELD.exec(text_line);
      if (named) section = named[1].trim();
      else if (m) {
        found = { head: m[1], key: m[2].trim(), value: m[3], tail: m[4] };
        field_section = section;
      }
    }
    if (found && found.key !== "") {
      const read = readConfigValue(found.value, format);
      const raw = read.quote === "" ? found.value : found.value.slice(1, -1);
      fields.push({
        line,
        section: field_section,
        key: found.key,
        ...read,
        help,
        head: found.head,
        tail: found.tail,
        raw,
        format,
      });
    }
    help = [];
  });
  return fields;
}

function escape_double_quoted(text: string): string {
  return text.replace(/["\\]/gu, (c) => `\\${c}`);
}

// Pieces of a double-quoted text as shown and as written: an escaped quote or backslash shows as the
// character alone, any other escape sequence shows as it stands.
function double_quoted_pieces(raw: string): { shown: string; raw: string }[] {
  const pieces: { shown: string; raw: string }[] = [];
  for (let i = 0; i < raw.length; i += 1) {
    if (raw[i] === "\\" && i + 1 < raw.length) {
      const next = raw[i + 1];
      pieces.push({ shown: next === '"' || next === "\\" ? next : `\\${next}`, raw: `\\${next}` });
      i += 1;
    } else pieces.push({ shown: raw[i], raw: raw[i] });
  }
  return pieces;
}

// The unchanged start and end of the text keep their sequences as written; only what the user typed
// in between is escaped.
function write_double_quoted(field: ConfigField, value: string): string {
  const pieces = field.quote === '"' ? double_quoted_pieces(field.raw) : [];
  let start = 0;
  let start_length = 0;
  while (start < pieces.length && value.startsWith(pieces[start].shown, start_length)) {
    start_length += pieces[start].shown.length;
    start += 1;
  }
  let end = pieces.length;
  let end_length = 0;
  while (end > start) {
    const shown = pieces[end - 1].shown;
    const at = value.length - end_length - shown.length;
    if (at < start_length || value.slice(at, at + shown.length) !== shown) break;
    end_length += shown.length;
    end -= 1;
  }
  const kept_start = pieces
    .slice(0, start)
    .map((piece) => piece.raw)
    .join("");
  const kept_end = pieces
    .slice(end)
    .map((piece) => piece.raw)
    .join("");
  const typed = value.slice(start_length, value.length - end_length);
  return `"${kept_start}${escape_double_quoted(typed)}${kept_end}"`;
}

function value_text(field: ConfigField, value: string): string {
  if (field.kind === "string" && field.quote === '"') return write_double_quoted(field, value);
  if (field.kind === "string" && field.quote === "'") {
    if (!value.includes("'")) return `'${value}'`;
    if (field.format === "yaml") return `'${value.replaceAll("'", "''")}'`;
    return `"${escape_double_quoted(value)}"`;
  }
  return value;
}

export function writeConfigField(text: string, field: ConfigField, value: string): string {
  const lines = text.split("\n");
  const carriage = lines[field.line]?.endsWith("\r") ? "\r" : "";
  lines[field.line] = `${field.head}${value_text(field, value)}${field.tail}${carriage}`;
  return lines.join("\n");
}

const SECRET_WORDS = ["token", "secret", "passwd", "password", "apikey", "api_key", "api-key", "credential"];

export function secretLikeFields(fields: ConfigField[]): ConfigField[] {
  return fields.filter((field) => {
    const key = field.key.toLowerCase();
    return field.kind === "string" && field.value.trim() !== "" && SECRET_WORDS.some((word) => key.includes(word));
  });
}

export function normalizeModKey(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]/gu, "");
}

// Attaches each configuration file to the draft mod whose name begins its folder or file name.
export function groupConfigsByMod<F extends { path: string }>(mods: { id: string; provides: string[] }[], files: F[]): Map<string, F[]> {
  const groups = new Map<string, F[]>();
  for (const file of files) {
    const parts = file.path.split("/");
    const stem = normalizeModKey(parts.length > 1 ? parts[0] : parts[0].split(".")[0]);
    let best: { id: string; length: number } | null = null;
    for (const mod of mods) {
      for (const name of [mod.id, ...mod.provides]) {
        const key = normalizeModKey(name);
        if (key.length >= 4 && stem.length >= 4 && stem.startsWith(key) && (!best || key.length > best.length)) {
          best = { id: mod.id, length: key.length };
        }
      }
    }
    if (best) groups.set(best.id, [...(groups.get(best.id) ?? []), file]);
  }
  return groups;
}
