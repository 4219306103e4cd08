import { describe, expect, it } from "vitest";
import type { GameProgress } from "../bridge/records/game";
import { fake_clock } from "../testing/fake_clock";
import { FillMotion } from "./fill_motion.svelte";

const at = (percent: number | null, label = "Téléchargement du jeu"): GameProgress => ({ label, percent });

function motion(reduced = false) {
  const clock = fake_clock(reduced);
  return { clock, fill: new FillMotion(clock) };
}

// A fill that reached the percent while preparing.
function prepared(percent: number) {
  const made = motion();
  made.fill.update("preparing", at(percent), false);
  made.clock.settle();
  expect(made.fill.displayed).toBe(percent);
  return made;
}

describe("FillMotion", () => {
  it.each([
    ["preparing towards the progress", "preparing", at(40), 450, 40 * (1 - Math.exp(-1))],
    ["preparing with no percent yet", "preparing", at(null, "Préparation"), 450, 0],
    ["finishing towards 100 after the launch started", "running", at(100, "Démarrage du jeu"), 200, 100 * (1 - Math.exp(-1))],
  ] as const)("eases %s", (_, phase, progress, frame, expected) => {
    const { clock, fill } = motion();
    fill.update(phase, progress, false);
    clock.advance(frame);
    expect(fill.displayed).toBeCloseTo(expected, 6);
  });

  it("measures each step from the previous frame and snaps within 0.05 of the target", () => {
    const { clock, fill } = motion();
    fill.update("preparing", at(10), false);
    clock.advance(450);
    clock.advance(450);
    expect(fill.displayed).toBeCloseTo(10 * (1 - Math.exp(-2)), 6);
    // 10 × e^-5 ≈ 0.067 is still open; the next frame closes it.
    clock.advance(1350);
    expect(fill.displayed).toBeLessThan(10);
    expect(clock.pendingFrames()).toBe(1);
    clock.advance(450);
    expect(fill.displayed).toBe(10);
    expect(clock.pendingFrames()).toBe(0);
  });

  it.each([
    ["a lower percent", "preparing", at(20)],
    ["the same percent", "preparing", at(40)],
    ["a percent turned unknown", "preparing", at(null)],
  ] as const)("never moves back for %s", (_, phase, progress) => {
    const { clock, fill } = prepared(40);
    fill.update(phase, progress, false);
    clock.settle();
    expect(fill.displayed).toBe(40);
    expect(fill.finishing).toBe(false);
  });

  it("runs to 100 after a successful preparation, holds 250 ms, then hides and empties", () => {
    const { clock, fill } = prepared(60);
    fill.update("idle", null, false);
    expect(fill.finishing).toBe(true);
    clock.advance(200);
    expect(fill.displayed).toBeCloseTo(60 + 40 * (1 - Math.exp(-1)), 6);
    clock.settle();
    expect(fill.displayed).toBe(100);
    clock.advance(249);
    expect(fill.finishing).toBe(true);
    clock.advance(1);
    expect(fill.finishing).toBe(false);
    expect(fill.displayed).toBe(0);
  });

  it("starts the next preparation from an empty bar", () => {
    const { clock, fill } = prepared(96);
    fill.update("idle", null, false);
    clock.settle();
    clock.advance(250);
    fill.update("preparing", at(null, "Préparation"), false);
    fill.update("preparing", at(5), false);
    clock.settle();
    expect(fill.displayed).toBe(5);
  });

  it.each([
    ["a failure", "idle", null, true],
    ["a running game without progress", "running", null, false],
  ] as const)("drops the fill at once on %s, cutting short the run to 100", (_, phase, progress, failed) => {
    const { clock, fill } = prepared(50);
    fill.update("idle", null, false);
    clock.advance(16);
    fill.update(phase, progress, failed);
    expect(fill).toMatchObject({ displayed: 0, finishing: false });
    expect(clock.pendingFrames()).toBe(0);
    clock.advance(1000);
    expect(fill).toMatchObject({ displayed: 0, finishing: false });
  });

  it("stays empty when the page starts idle or the game ends with nothing shown", () => {
    const { clock, fill } = motion();
    fill.update("idle", null, false);
    expect(fill).toMatchObject({ displayed: 0, finishing: false });
    expect(clock.pendingFrames()).toBe(0);
  });

  it("a new evaluation cancels the pending hold", () => {
    const { clock, fill } = prepared(30);
    fill.update("idle", null, false);
    clock.settle();
    expect(fill.finishing).toBe(true);
    // The store's error arrives during the hold; a later stray timer must not touch the fill.
    fill.update("idle", null, true);
    fill.update("preparing", at(70), false);
    clock.advance(250);
    expect(fill.finishing).toBe(false);
    expect(clock.pendingFrames()).toBe(1);
  });

  it.each([
    ["preparing", at(37.5), { displayed: 37.5, finishing: false }],
    ["idle", null, { displayed: 0, finishing: false }],
  ] as const)("with reduced motion, jumps in phase %s", (phase, progress, after) => {
    const { clock, fill } = motion(true);
    fill.update("preparing", at(20), false);
    expect(fill.displayed).toBe(20);
    fill.update(phase, progress, false);
    expect(fill).toMatchObject(after);
    expect(clock.pendingFrames()).toBe(0);
  });
});
