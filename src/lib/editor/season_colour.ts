// The season colour as typed: "#" and six lower-case hexadecimal digits once normalised.
export function normalize_colour(typed: string): string {
  return `#${typed.trim().replace(/^#/, "").toLowerCase()}`;
}

export function is_valid_colour(colour: string): boolean {
  return /^#[0-9a-f]{6}$/.test(colour);
}

export const COLOUR_FIELD_LENGTH = 7;

// What the colour field keeps of a typed or pasted text: the blanks around a pasted code go
// before the length cap, so that " #ABCDEF " keeps its last digit.
export function colour_field_text(typed: string): string {
  return typed.trim().slice(0, COLOUR_FIELD_LENGTH);
}
