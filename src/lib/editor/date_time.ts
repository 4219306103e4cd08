// The values of the date and time picker: "2026-12-15", or "2026-12-15T20:05" with a time.
import { day_of_month } from "../format";

export interface DateTimeValue {
  date: string;
  year: number;
  month: number; // 1 to 12
  day: number;
  hours: number;
  minutes: number;
  // False for a date alone, which counts as 00:00.
  timed: boolean;
}

const VALUE = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;

export const MONTHS = [
  "janvier",
  "février",
  "mars",
  "avril",
  "mai",
  "juin",
  "juillet",
  "août",
  "septembre",
  "octobre",
  "novembre",
  "décembre",
];
const WEEKDAYS = ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"];

export function read_value(text: string | null | undefined): DateTimeValue | null {
  const found = VALUE.exec(text ?? "");
  if (!found) return null;
  const [, year, month, day, hours, minutes] = found;
  return {
    date: `${year}-${month}-${day}`,
    year: Number(year),
    month: Number(month),
    day: Number(day),
    hours: Number(hours ?? 0),
    minutes: Number(minutes ?? 0),
    timed: hours !== undefined,
  };
}

export const two_digits = (value: number) => String(value).padStart(2, "0");

export function date_text(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, "0")}-${two_digits(month)}-${two_digits(day)}`;
}

// "Mardi 15 décembre 2026", then " à 20 h 05" for a date and time.
export function long_text(value: DateTimeValue): string {
  const weekday = WEEKDAYS[new Date(value.year, value.month - 1, value.day).getDay()];
  const date = `${weekday} ${day_of_month(value.day)} ${MONTHS[value.month - 1]} ${value.year}`;
  const time = value.timed ? ` à ${value.hours} h ${two_digits(value.minutes)}` : "";
  return date[0].toUpperCase() + date.slice(1) + time;
}

// The value after a day is chosen: a date alone, or with the current time (the default one
// when there was no value yet).
export function choose_day(current: string, chosen: string, date_only: boolean, default_time: string): string {
  if (date_only) return chosen;
  const value = read_value(current);
  const time = value ? `${two_digits(value.hours)}:${two_digits(value.minutes)}` : default_time;
  return `${chosen}T${time}`;
}

// One step of the hours or minutes, wrapping around: past the largest value to 0, below 0 to the
// largest multiple of the step.
export function step_part(value: number, direction: 1 | -1, max: number, step: number): number {
  const next = value + direction * step;
  if (next > max) return 0;
  if (next < 0) return Math.floor(max / step) * step;
  return next;
}

// A typed number of hours or minutes: kept within 0 and the largest value; anything else
// keeps the current one.
export function typed_part(typed: string, current: number, max: number): number {
  const number = Number.parseInt(typed.trim(), 10);
  if (Number.isNaN(number)) return current;
  return Math.min(max, Math.max(0, number));
}

export function with_time(value: DateTimeValue, hours: number, minutes: number): string {
  return `${value.date}T${two_digits(hours)}:${two_digits(minutes)}`;
}

// The days of a month in weeks that begin on Monday; null stands for a day of another month.
export function month_weeks(year: number, month: number): (number | null)[][] {
  const first = (new Date(year, month - 1, 1).getDay() + 6) % 7;
  const count = new Date(year, month, 0).getDate();
  const cells: (number | null)[] = [...Array<null>(first).fill(null)];
  for (let day = 1; day <= count; day++) cells.push(day);
  while (cells.length % 7) cells.push(null);
  const weeks: (number | null)[][] = [];
  for (let start = 0; start < cells.length; start += 7) weeks.push(cells.slice(start, start + 7));
  return weeks;
}
