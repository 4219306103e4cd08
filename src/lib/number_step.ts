// Arithmetic of the number field: bounds, rounding to the step's decimals, one step.

export interface StepRules {
  min?: number;
  max?: number;
  step: number;
}

export function decimals_of(step: number): number {
  const text = String(step);
  const point = text.indexOf(".");
  return point < 0 ? 0 : text.length - point - 1;
}

export function round_to(value: number, decimals: number): number {
  return Number(value.toFixed(decimals));
}

export function clamp(value: number, min?: number, max?: number): number {
  if (min !== undefined && value < min) return min;
  if (max !== undefined && value > max) return max;
  return value;
}

// With no value, the first step lands on min (or 0) whichever way it goes.
export function step_value(value: number | null, direction: 1 | -1, rules: StepRules): number {
  const base = value ?? (rules.min ?? 0) - direction * rules.step;
  const next = clamp(base + direction * rules.step, rules.min, rules.max);
  return round_to(next, decimals_of(rules.step));
}

// Delays between repeated steps while a button is held: 380 ms, then a fifth shorter each time,
// never under 45 ms.
export const FIRST_REPEAT_DELAY = 380;
export const FASTEST_REPEAT_DELAY = 45;

export function next_repeat_delay(delay: number): number {
  return Math.max(FASTEST_REPEAT_DELAY, delay * 0.8);
}
