import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/svelte";

// waitFor and findBy follow the page's state; their default bound of one second is too short for
// a loaded two-core machine, where a quiet one settles at once.
configure({ asyncUtilTimeout: 10_000 });

// jsdom has no Web Animations; Svelte's transitions use them. This stand-in finishes every
// animation at once, so that elements enter and leave as if no time were needed.
if (typeof Element.prototype.animate !== "function") {
  Element.prototype.animate = function animate() {
    const animation = {
      playState: "running",
      currentTime: 0,
      effect: null,
      onfinish: null as null | (() => void),
      cancel() {
        animation.playState = "idle";
      },
    };
    queueMicrotask(() => {
      if (animation.playState !== "running") return;
      animation.playState = "finished";
      animation.onfinish?.();
    });
    return animation as unknown as Animation;
  };
  Element.prototype.getAnimations = () => [];
}
