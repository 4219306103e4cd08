declare const __PANEL_URL__: string;

export const PANEL_URL = __PANEL_URL__;
