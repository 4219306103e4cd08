// A hand-driven stand-in for animation frames and timers: time moves only when the test says.
import type { MotionClock } from "../game/fill_motion.svelte";

export interface FakeClock extends MotionClock {
  reduced: boolean;
  // Frames waiting to run.
  pendingFrames(): number;
  // Moves time on by ms, then runs the frames that were waiting (their new requests wait for
  // the next call) and every timer that came due.
  advance(ms: number): void;
  // Runs frames of the given length until none is asked for (at most limit of them).
  settle(frameMs?: number, limit?: number): void;
}

export function fake_clock(reduced = false): FakeClock {
  let time = 0;
  let next_id = 0;
  const frames = new Map<number, () => void>();
  const timers = new Map<number, { at: number; action: () => void }>();

  const clock: FakeClock = {
    reduced,
    now: () => time,
    frame(step) {
      const id = next_id++;
      frames.set(id, step);
      return () => frames.delete(id);
    },
    after(ms, action) {
      const id = next_id++;
      timers.set(id, { at: time + ms, action });
      return () => timers.delete(id);
    },
    reducedMotion: () => clock.reduced,
    pendingFrames: () => frames.size,
    advance(ms) {
      time += ms;
      const due = [...frames.values()];
      frames.clear();
      for (const step of due) step();
      for (const [id, timer] of [...timers]) {
        if (timer.at > time || !timers.has(id)) continue;
        timers.delete(id);
        timer.action();
      }
    },
    settle(frameMs = 16, limit = 10_000) {
      for (let i = 0; i < limit && frames.size > 0; i++) clock.advance(frameMs);
    },
  };
  return clock;
}
