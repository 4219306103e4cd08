// The community's content: the home feed, the articles' listing, the winners, the player records
// and the login pictures.
import { invoke } from "../bridge/bridge";

export const get_feed = () => invoke("get_feed");
export const get_articles = () => invoke("get_articles");
export const get_latest_winners = () => invoke("get_latest_winners");
export const get_quorvel_profile = (uuid: string) => invoke("get_quorvel_profile", { uuid });
export const get_login_images = () => invoke("get_login_images");
export const get_welcome_image = () => invoke("get_welcome_image");
