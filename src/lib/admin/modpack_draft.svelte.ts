// The draft modpack the administration cards share once it is read: the view the native side last
// sent, which every command that changes the draft returns, and whether the publication card is
// asking to confirm.
import type { ModpackView } from "../bridge/records/admin";

export class ModpackDraft {
  view: ModpackView;
  confirming = $state(false);

  constructor(view: ModpackView) {
    this.view = $state(view);
  }

  // A change to the mods' files (an upload, a configuration file) closes the publication question.
  takeFiles(view: ModpackView) {
    this.view = view;
    this.confirming = false;
  }
}
