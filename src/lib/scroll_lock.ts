// While at least one dialog is open the page behind it does not scroll. The count and the
// overflow setting to restore live on the root element, so that every dialog shares them.

const COUNT = "qvDialogs";
const SAVED = "qvOverflow";

export function lock_scroll(): void {
  const root = document.documentElement;
  const count = Number(root.dataset[COUNT] ?? "0");
  if (count === 0) {
    root.dataset[SAVED] = root.style.overflow;
    root.style.overflow = "hidden";
    document.body.style.overflow = "hidden";
  }
  root.dataset[COUNT] = String(count + 1);
}

export function unlock_scroll(): void {
  const root = document.documentElement;
  const count = Number(root.dataset[COUNT] ?? "0") - 1;
  if (count > 0) {
    root.dataset[COUNT] = String(count);
    return;
  }
  root.style.overflow = root.dataset[SAVED] ?? "";
  document.body.style.overflow = "";
  delete root.dataset[COUNT];
  delete root.dataset[SAVED];
}
