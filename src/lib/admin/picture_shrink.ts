// Login and welcome pictures are shrunk to 1,600 pixels wide and re-encoded as JPEG before upload.

export const MAX_PICTURE_WIDTH = 1600;
export const MAX_PICTURE_BYTES = 1_048_576;
export const JPEG_QUALITIES = [0.86, 0.78, 0.7, 0.6, 0.5];

export function shrunk_size(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_PICTURE_WIDTH / width);
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

// Keeps the first encoding small enough, trying the qualities in order.
export async function small_enough_jpeg(encode: (quality: number) => Promise<Blob | null>): Promise<Blob> {
  for (const quality of JPEG_QUALITIES) {
    const blob = await encode(quality);
    if (blob && blob.size <= MAX_PICTURE_BYTES) return blob;
  }
  throw new Error("Image trop lourde même réduite : choisissez-en une plus simple.");
}

export async function shrink_picture(file: Blob): Promise<number[]> {
  const bitmap = await createImageBitmap(file);
  try {
    const size = shrunk_size(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Impossible de préparer l'image.");
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    const blob = await small_enough_jpeg((quality) => new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", quality)));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  } finally {
    bitmap.close();
  }
}

// The file the chooser holds, which is emptied so that picking the same file again still counts.
export function take_picked_file(input: HTMLInputElement | undefined): File | null {
  const file = input?.files?.[0] ?? null;
  if (input) input.value = "";
  return file;
}
