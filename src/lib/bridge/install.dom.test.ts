import { expect, it } from "vitest";
import { install_bridge } from "./bridge";
import { set_transport, type BridgeMessage } from "./transport";

it("announces the page once, after its event entry point exists", async () => {
  const sent: { message: BridgeMessage; entry: string }[] = [];
  set_transport(async (message) => {
    sent.push({ message, entry: typeof window.__quorvel_event });
    return { ok: true };
  });
  install_bridge();
  install_bridge();
  expect(sent).toEqual([{ message: { kind: "ready" }, entry: "function" }]);
});
