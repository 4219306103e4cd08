// The page's one-at-a-time action wrapper: busy while it runs, the failure's text in the page error.
import { error_text } from "../bridge/bridge";

export class ActionRunner {
  busy = $state(false);
  error: string | null = $state(null);

  async run(action: () => Promise<void>): Promise<boolean> {
    this.busy = true;
    this.error = null;
    try {
      await action();
      return true;
    } catch (failure) {
      this.error = error_text(failure);
      return false;
    } finally {
      this.busy = false;
    }
  }
}
