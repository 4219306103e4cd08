// The page's one-at-a-time action wrapper: busy while it runs, the failure's text in the page error
// (or at the place the action names); the next action clears it.
import { error_text } from "../bridge/bridge";

export class ActionRunner {
  busy = $state(false);
  error: string | null = $state(null);
  // Where the error is shown: null for the page's alert, else the place named by the action that
  // failed, beside the control the host used.
  error_place: string | null = $state(null);

  async run(action: () => Promise<void>, place: string | null = null): Promise<boolean> {
    this.busy = true;
    this.fail(null);
    try {
      await action();
      return true;
    } catch (failure) {
      this.fail(error_text(failure), place);
      return false;
    } finally {
      this.busy = false;
    }
  }

  fail(text: string | null, place: string | null = null) {
    this.error = text;
    this.error_place = place;
  }
}
