let counter = 0;

// An identifier unique within the page, to tie labels, regions and lists to their controls.
export function unique_id(prefix: string): string {
  counter += 1;
  return `${prefix}-${counter}`;
}

export function random_base36(length: number): string {
  let text = "";
  while (text.length < length) text += Math.floor(Math.random() * 36).toString(36);
  return text;
}
