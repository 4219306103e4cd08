import { describe, expect, it } from "vitest";
import { LOGIN_IMAGES_KEY, progress_percent, split_message, stored_login_images } from "./login_view";

describe("progress_percent", () => {
  it.each([
    [null, 4],
    [{ completed: 0, total: 5 }, 4],
    [{ completed: 1, total: 5 }, 20],
    [{ completed: 2, total: 5 }, 40],
    [{ completed: 3, total: 5 }, 60],
    [{ completed: 4, total: 5 }, 80],
    [{ completed: 5, total: 5 }, 100],
    [{ completed: 1, total: 40 }, 4], // 2.5 raised to the minimum
    [{ completed: 1, total: 8 }, 13], // 12.5 rounded half up
    [{ completed: 1, total: 3 }, 33],
    [{ completed: 1, total: 0 }, 4],
  ])("%o gives %i %", (progress, percent) => {
    expect(progress_percent(progress && { ...progress, label: "" })).toBe(percent);
  });
});

describe("split_message", () => {
  it.each([
    ["La connexion avec votre compte Microsoft a échoué. Réessayez.", "La connexion avec votre compte Microsoft a échoué.", "Réessayez."],
    ["Une erreur inattendue est survenue.", "Une erreur inattendue est survenue.", ""],
    ["Version 1.2.3 requise. Mettez à jour. Puis recommencez.", "Version 1.2.3 requise.", "Mettez à jour. Puis recommencez."],
    ["Sans point final", "Sans point final", ""],
  ])("%s", (message, lead, rest) => {
    expect(split_message(message)).toEqual({ lead, rest });
  });
});

describe("stored_login_images", () => {
  const holding = (value: string | null) => () => ({ getItem: (key: string) => (key === LOGIN_IMAGES_KEY ? value : null) }) as Storage;

  it.each([
    ["a list of addresses", '["https://a/1.png","https://a/2.png"]', ["https://a/1.png", "https://a/2.png"]],
    ["a list with other values", '["https://a/1.png",3,null,{"url":"x"}]', ["https://a/1.png"]],
    ["nothing", null, []],
    ["unreadable JSON", "[oups", []],
    ["an object", '{"images":[]}', []],
    ["a text", '"https://a/1.png"', []],
  ])("reads %s", (_, stored, expected) => {
    expect(stored_login_images(holding(stored))).toEqual(expected);
  });

  it("reads a refused storage as an empty list", () => {
    expect(
      stored_login_images(() => {
        throw new DOMException("refusé", "SecurityError");
      }),
    ).toEqual([]);
  });
});
