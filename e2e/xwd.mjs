// Reads a window's pixels as the X server shows them, through xwd: what the desktop shows, whatever
// WebKit draws with. The dump's header is 25 big-endian 32-bit fields; the pixels follow its
// colour map, one line every bytes_per_line bytes, in the header's byte order.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

const field = (/** @type {Buffer} */ header, /** @type {number} */ index) => header.readUInt32BE(index * 4);

// { width, height, pixel(x, y) } where pixel gives [red, green, blue, alpha]; true colour only.
/** @param {Buffer} bytes */
export function decode_xwd(bytes) {
  const header_size = field(bytes, 0);
  const [format, width, height, byte_order, bits_per_pixel, bytes_per_line] = [2, 4, 5, 7, 11, 12].map((index) => field(bytes, index));
  const [red_mask, green_mask, blue_mask, colours] = [14, 15, 16, 19].map((index) => field(bytes, index));
  if (format !== 2 || bits_per_pixel !== 32) {
    throw new Error(`unsupported xwd dump: format ${format}, ${bits_per_pixel} bits a pixel`);
  }
  const pixels = header_size + colours * 12;
  // A channel's value scaled to 0–255, from its mask in the pixel.
  const channel = (/** @type {number} */ value, /** @type {number} */ mask) => {
    const shift = 31 - Math.clz32(mask & -mask);
    return Math.round((((value & mask) >>> shift) * 255) / (mask >>> shift));
  };
  return {
    width,
    height,
    /**
     * @param {number} x
     * @param {number} y
     */
    pixel(x, y) {
      const at = pixels + y * bytes_per_line + x * 4;
      const value = byte_order === 0 ? bytes.readUInt32LE(at) : bytes.readUInt32BE(at);
      return [channel(value, red_mask), channel(value, green_mask), channel(value, blue_mask), 255];
    },
  };
}

/**
 * @param {string} display
 * @param {string} id the window's X identifier
 */
export async function window_picture(display, id) {
  const { stdout } = await run("xwd", ["-silent", "-display", display, "-id", id], {
    encoding: "buffer",
    maxBuffer: 64 * 1024 * 1024,
  });
  return decode_xwd(stdout);
}
