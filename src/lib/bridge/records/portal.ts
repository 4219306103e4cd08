// The community's content as the native side hands it to the page: the home feed, the articles
// and their listing, the seasons' winners and records, the login pictures; and what the editor
// sends back. The native side passes the articles on untyped: these are the keys the page reads.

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

// ---- articles ----

// The community API's content is not checked on the way: every key may be missing.
export interface Inline {
  t: string;
  text?: string;
  href?: string;
  children?: Inline[];
}

export interface PlayerEntry {
  uuid: string;
  username?: string | null;
  label?: string | null;
  badge?: string | null;
}

export type ImageLayout = "full" | "center" | "left" | "right" | "portrait";

// One block of content; "episode" blocks carry the keys of an episode record besides these.
export interface Block {
  t: string;
  level?: number;
  children?: Inline[];
  src?: string;
  alt?: string;
  layout?: string;
  ordered?: boolean;
  items?: Inline[][];
  label?: string;
  url?: string;
  players?: PlayerEntry[];
}

export type Removable = "delete" | "reset";

// A season article's season: its settings, and which of them the staff member may change.
export interface ArticleSeasonInfo {
  color?: string | null;
  name?: string | null;
  date?: string | null;
  colorEditable?: boolean;
  nameEditable?: boolean;
}

// The article's card on the home feed, as the editor sends it.
export interface ArticleCard {
  button: FeedButton | null;
  applications: FeedApplications | null;
}

export interface Article {
  slug: string;
  title: string;
  image?: string | null;
  date?: string | null;
  updatedAt?: string | null;
  author?: string | null;
  authorUuid?: string | null;
  season?: number | null;
  seasonInfo?: ArticleSeasonInfo | null;
  card?: { button?: Partial<FeedButton> | null; applications?: Partial<FeedApplications> | null } | null;
  blocks?: Block[];
  draft?: boolean;
  views?: number | null;
  canEdit?: boolean;
  canPublish?: boolean;
  removable?: Removable | null;
}

// What the editor sends when it creates or saves an article: the title, the cover, the body's
// blocks and the home card.
export interface ArticleContent {
  title: string;
  image: string | null;
  blocks: Block[];
  card: ArticleCard | null;
}

// A change of a season's settings: the keys given are set, a null clears its setting.
export interface SeasonSettingsChange {
  date?: string | null;
  color?: string | null;
  name?: string | null;
}
