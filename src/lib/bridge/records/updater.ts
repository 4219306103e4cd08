// The launcher's own update as the native side reports it.

export interface UpdateInfo {
  version: string;
  notes: string | null;
  blocked: string | null;
}

export interface UpdateFailure {
  from: string;
  to: string;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}
