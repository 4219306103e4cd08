// The play button's progress fill: a displayed percent that eases towards the game's progress,
// never moves back, and runs to 100 % once the preparation has ended.
import type { GamePhase, GameProgress } from "../bridge/records/game";

// What the motion needs of the browser, replaceable in tests.
export interface MotionClock {
  now(): number;
  // Runs the step at the next animation frame; the returned function cancels it.
  frame(step: () => void): () => void;
  // Runs the action after the delay; the returned function cancels it.
  after(ms: number, action: () => void): () => void;
  reducedMotion(): boolean;
}

export const browserClock: MotionClock = {
  now: () => performance.now(),
  frame(step) {
    const id = requestAnimationFrame(() => step());
    return () => cancelAnimationFrame(id);
  },
  after(ms, action) {
    const id = setTimeout(action, ms);
    return () => clearTimeout(id);
  },
  reducedMotion: () => typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches,
};

export const PREPARING_TAU_MS = 450;
export const FINISHING_TAU_MS = 200;
export const SNAP_GAP = 0.05;
export const FULL_HOLD_MS = 250;

export class FillMotion {
  displayed = $state(0);
  // True while the fill runs to 100 % and holds there after the preparation ended.
  finishing = $state(false);

  #clock: MotionClock;
  #cancel: () => void = () => {};

  constructor(clock: MotionClock = browserClock) {
    this.#clock = clock;
  }

  update(phase: GamePhase, progress: GameProgress | null, failed: boolean): void {
    this.dispose();
    const over = phase === "idle" && (failed || this.displayed === 0 || this.displayed >= 100);
    if (over || (phase === "running" && progress === null)) {
      this.#empty();
      return;
    }
    const finishing = phase !== "preparing";
    const target = finishing ? 100 : (progress?.percent ?? 0);
    if (!(target > this.displayed)) {
      if (finishing) this.finishing = false;
      return;
    }
    if (finishing) this.finishing = true;
    if (this.#clock.reducedMotion()) {
      if (finishing) this.#empty();
      else this.displayed = target;
      return;
    }
    const tau = finishing ? FINISHING_TAU_MS : PREPARING_TAU_MS;
    let last = this.#clock.now();
    const step = () => {
      const now = this.#clock.now();
      this.displayed += (target - this.displayed) * (1 - Math.exp(-(now - last) / tau));
      last = now;
      if (target - this.displayed >= SNAP_GAP) {
        this.#cancel = this.#clock.frame(step);
        return;
      }
      this.displayed = target;
      this.#cancel = finishing ? this.#clock.after(FULL_HOLD_MS, () => this.#empty()) : () => {};
    };
    this.#cancel = this.#clock.frame(step);
  }

  dispose(): void {
    this.#cancel();
    this.#cancel = () => {};
  }

  // A fill that has run its course is hidden and starts from nothing at the next operation;
  // left at 100 %, the next preparation's lower percents could never show.
  #empty(): void {
    this.displayed = 0;
    this.finishing = false;
  }
}
