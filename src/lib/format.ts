// French typography groups the digits of large numbers by three with a narrow no-break space.
const DIGIT_GROUP = "\u202f";

// 1284 → "1 284"; a decimal part ("1536,0") keeps its digits together.
export function format_count(count: number | string): string {
  return String(count).replace(/^(-?)(\d+)/, (_, sign: string, digits: string) => sign + digits.replace(/\B(?=(\d{3})+$)/g, DIGIT_GROUP));
}

export function plural(count: number, singular: string, plural_form: string = singular + "s"): string {
  return `${format_count(count)} ${count <= 1 ? singular : plural_form}`;
}

// Formatted per call: a formatter made once would keep the time zone of the moment it was made.
const FULL_DATE: Intl.DateTimeFormatOptions = { day: "numeric", month: "long", year: "numeric" };
const DAY_MONTH: Intl.DateTimeFormatOptions = { day: "numeric", month: "long" };

// The dates the page receives: a day ("2026-03-05"), or a day and time ("2026-03-05T20:00"),
// optionally with seconds, a fraction of a second and a zone ("Z", "+01:00", "-0500").
const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})?)?$/;

// The offset of a zone text from UTC, in minutes ("+05:30" → 330).
function zone_offset(zone: string): number | null {
  if (zone === "Z") return 0;
  const hours = Number(zone.slice(1, 3));
  const minutes = Number(zone.slice(-2));
  if (hours > 23 || minutes > 59) return null;
  return (zone[0] === "-" ? -1 : 1) * (hours * 60 + minutes);
}

function days_in_month(year: number, month: number): number {
  const last = new Date(0);
  last.setUTCFullYear(year, month, 0);
  return last.getUTCDate();
}

// A date text as a moment: a day alone at midnight local time (Date would read it as UTC
// midnight), a time without a zone in local time, a time with a zone in that zone. Anything
// else, an impossible day or time included, gives null.
export function read_date(text: string | null | undefined): Date | null {
  const found = DATE_TEXT.exec(text ?? "");
  if (!found) return null;
  const [year, month, day, hours, minutes, seconds] = found.slice(1, 7).map((part) => Number(part ?? 0));
  const zone = found[7];
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return null;
  if (hours > 23 || minutes > 59 || seconds > 59) return null;
  if (zone === undefined) {
    const date = new Date(2000, 0, 1);
    date.setFullYear(year, month - 1, day);
    date.setHours(hours, minutes, seconds, 0);
    return date;
  }
  const offset = zone_offset(zone);
  if (offset === null) return null;
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hours, minutes - offset, seconds, 0);
  return date;
}

// The first day of a month is written "1er" in French ("1er mars 2026").
export function day_of_month(day: number | string): string {
  return String(day) === "1" ? "1er" : String(day);
}

function french_date(date: Date, options: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat("fr-FR", options)
    .formatToParts(date)
    .map((part) => (part.type === "day" ? day_of_month(part.value) : part.value))
    .join("");
}

// A date the page cannot read shows as nothing.
export function format_date(text: string): string {
  const date = read_date(text);
  return date ? french_date(date, FULL_DATE) : "";
}

export function format_day_month(text: string): string {
  const date = read_date(text);
  return date ? french_date(date, DAY_MONTH) : "";
}

const KIB = 1024;
const MIB = 1024 * 1024;

export function format_size(bytes: number): string {
  if (bytes < MIB) return `${format_count(Math.max(1, Math.round(bytes / KIB)))} Ko`;
  return `${format_count((bytes / MIB).toFixed(1).replace(".", ","))} Mo`;
}
