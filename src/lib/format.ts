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

// "2026-03-05" as that day at midnight, local time (Date would read it as UTC midnight).
function local_day(text: string): Date {
  const [year, month, day] = text.split("-").map(Number);
  return new Date(year, month - 1, day);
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

export function format_date(text: string): string {
  return french_date(text.length === 10 ? local_day(text) : new Date(text), FULL_DATE);
}

export function format_day_month(text: string): string {
  return french_date(local_day(text), DAY_MONTH);
}

const KIB = 1024;
const MIB = 1024 * 1024;

export function format_size(bytes: number): string {
  if (bytes < MIB) return `${format_count(Math.max(1, Math.round(bytes / KIB)))} Ko`;
  return `${format_count((bytes / MIB).toFixed(1).replace(".", ","))} Mo`;
}
