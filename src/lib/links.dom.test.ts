import { afterEach, describe, expect, it } from "vitest";
import { set_transport } from "./bridge/transport";
import { is_web_address, open_external } from "./links";
import { fake_native } from "./testing/fake_native";

afterEach(() => set_transport(null));

describe("is_web_address", () => {
  it.each([
    ["https://quorvel.com/inscription", true],
    ["http://example.org", true],
    ["javascript:alert(1)", false],
    ["JAVASCRIPT:alert(1)", false],
    [" https://quorvel.com", false],
    ["file:///etc/passwd", false],
    ["/articles/tournoi", false],
    ["mailto:staff@quorvel.com", false],
    ["", false],
  ])("%s → %s", (url, expected) => {
    expect(is_web_address(url)).toBe(expected);
  });
});

it("hands web addresses to the system browser and nothing else", async () => {
  const native = fake_native({ open_external: () => null });
  open_external("javascript:alert(1)");
  open_external("https://quorvel.com");
  await Promise.resolve();
  expect(native.calls("open_external")).toEqual([{ url: "https://quorvel.com" }]);
});
