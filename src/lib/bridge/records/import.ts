// Another launcher's installation whose options the game can take over.
export interface ImportSource {
  id: string;
  label: string;
  full: boolean;
}
