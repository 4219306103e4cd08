import { expect, it } from "vitest";
import { bust_url, face_url } from "./skins";

const UUID = "069a79f444e94726a5befca90e38aaf5";

it.each([
  [bust_url(UUID, 96), `https://mc-heads.net/bust/96/${UUID}.png`],
  [bust_url(UUID), `https://mc-heads.net/bust/256/${UUID}.png`],
  [face_url(UUID, 48), `https://mc-heads.net/face/48/${UUID}.png`],
  [face_url(UUID), `https://mc-heads.net/face/64/${UUID}.png`],
])("%s", (url, expected) => {
  expect(url).toBe(expected);
});
