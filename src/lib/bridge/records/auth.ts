// The accounts and the sign-in's progress as the native side sends them.

export interface AccountSummary {
  uuid: string;
  username: string;
}

export interface AuthProgress {
  completed: number;
  total: number;
  label: string;
}
