import { describe, expect, it } from "vitest";
import { is_safe_link, is_safe_picture, normalize_web_address } from "./addresses";

describe("normalize_web_address", () => {
  it.each<[string, string | null]>([
    ["", null],
    ["   ", null],
    ["https://quorvel.fr/a", "https://quorvel.fr/a"],
    ["  HTTP://Quorvel.fr  ", "HTTP://Quorvel.fr"],
    ["quorvel.fr/postuler", "https://quorvel.fr/postuler"],
    ["javascript:alert(1)", null],
    ["mailto:staff@quorvel.fr", null],
    ["https://", null],
    ["https://a b", null],
  ])("%j gives %j", (typed, address) => {
    expect(normalize_web_address(typed)).toBe(address);
  });
});

describe("addresses an article may carry", () => {
  it.each<[string, boolean, boolean]>([
    // address, as a link or button, as a picture
    ["https://quorvel.fr/a.png", true, true],
    ["http://quorvel.fr/a.png", true, true],
    ["/content/images/article-1.png", false, true],
    ["/content/images/../secret", false, false],
    ["/content/images/a/b.png", false, false],
    ["/autre/a.png", false, false],
    ["images/a.png", false, false],
    ["javascript:alert(1)", false, false],
    ["data:image/png;base64,AAAA", false, false],
    ["file:///etc/passwd", false, false],
    ["", false, false],
  ])("%j", (address, link, picture) => {
    expect([is_safe_link(address), is_safe_picture(address)]).toEqual([link, picture]);
  });
});
