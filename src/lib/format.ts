export function plural(count: number, singular: string, plural_form: string = singular + "s"): string {
  return `${count} ${count <= 1 ? singular : plural_form}`;
}

// Formatted per call: a formatter made once would keep the time zone of the moment it was made.
const FULL_DATE: Intl.DateTimeFormatOptions = { day: "numeric", month: "long", year: "numeric" };
const DAY_MONTH: Intl.DateTimeFormatOptions = { day: "numeric", month: "long" };

// "2026-03-05" as that day at midnight, local time (Date would read it as UTC midnight).
function local_day(text: string): Date {
  const [year, month, day] = text.split("-").map(Number);
  return new Date(year, month - 1, day);
}

export function format_date(text: string): string {
  const date = text.length === 10 ? local_day(text) : new Date(text);
  return date.toLocaleDateString("fr-FR", FULL_DATE);
}

export function format_day_month(text: string): string {
  return local_day(text).toLocaleDateString("fr-FR", DAY_MONTH);
}

const KIB = 1024;
const MIB = 1024 * 1024;

export function format_size(bytes: number): string {
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / KIB))} Ko`;
  return `${(bytes / MIB).toFixed(1).replace(".", ",")} Mo`;
}
