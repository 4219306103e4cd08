// The community's content as the native side hands it to the page.
import { invoke } from "../bridge/bridge";

export interface FeedButton {
  label: string;
  url: string;
}

export interface FeedApplications {
  open: boolean;
  deadline: string | null;
}

export interface FeedItem {
  id: string;
  type: string;
  title: string;
  text: string | null;
  image: string | null;
  button: FeedButton | null;
  applications: FeedApplications | null;
  article: string | null;
}

export interface SeasonListingWinner {
  uuid: string;
  username: string | null;
}

export interface SeasonListingInfo {
  name: string | null;
  color: string | null;
  winner: SeasonListingWinner | null;
}

export interface ArticleListing {
  slug: string;
  title: string;
  date: string | null;
  summary: string | null;
  image: string | null;
  season: number | null;
  seasonInfo: SeasonListingInfo | null;
  button: FeedButton | null;
  applications: FeedApplications | null;
  views: number | null;
}

// Drafts are passed on as the community API wrote them; these are the keys the pages read.
export type ArticleDraft = Record<string, unknown> & {
  slug: string;
  title: string;
  date?: string | null;
  updatedAt?: string | null;
  summary?: string | null;
  image?: string | null;
  season?: number | null;
  button?: FeedButton | null;
  applications?: FeedApplications | null;
};

export interface SeasonWinner {
  seasonNumber: number;
  name: string | null;
  winnerUuid: string;
  winnerUsername: string | null;
}

export interface QuorvelProfile {
  uuid: string;
  rank: string | null;
  panelAccess: boolean;
  inActiveSeason: boolean;
  seasons: SeasonSummary[];
  stats: PlayerStats;
}

export interface PlayerStats {
  seasonsPlayed: number;
  wins: number;
}

export interface SeasonHighlights {
  patron: number;
  vetoWins: number;
  onBlock: number;
  savedByVeto: number;
  votesReceived: number;
}

export interface SeasonSummary {
  seasonNumber: number;
  name: string | null;
  status: string;
  finalPosition: number | null;
  eliminated: boolean;
  eliminationEpisode: number | null;
  color: string | null;
  finishedDate: string | null;
  playerCount: number;
  episodeCount: number;
  jury: boolean;
  highlights: SeasonHighlights;
}

export interface LoginImage {
  id: string;
  url: string;
  bytes: number;
}

export const get_feed = () => invoke("get_feed");
export const get_articles = () => invoke("get_articles");
export const get_latest_winners = () => invoke("get_latest_winners");
export const get_quorvel_profile = (uuid: string) => invoke("get_quorvel_profile", { uuid });
export const get_login_images = () => invoke("get_login_images");
export const get_welcome_image = () => invoke("get_welcome_image");
