// The page's action wrapper: busy while any action runs (each card loads its data side by side),
// the failure's text in the page error (or at the place the action names); the next action clears it.
import { error_text } from "../bridge/bridge";

export class ActionRunner {
  #running = $state(0);
  error: string | null = $state(null);
  // Where the error is shown: null for the page's alert, else the place named by the action that
  // failed, beside the control the host used.
  error_place: string | null = $state(null);

  get busy(): boolean {
    return this.#running > 0;
  }

  async run(action: () => Promise<void>, place: string | null = null): Promise<boolean> {
    this.#running++;
    this.fail(null);
    try {
      await action();
      return true;
    } catch (failure) {
      this.fail(error_text(failure), place);
      return false;
    } finally {
      this.#running--;
    }
  }

  // The error when the action that failed named `place`.
  errorAt(place: string): string | null {
    return this.error_place === place ? this.error : null;
  }

  fail(text: string | null, place: string | null = null) {
    this.error = text;
    this.error_place = place;
  }
}
