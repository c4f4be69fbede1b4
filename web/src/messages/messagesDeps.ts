import type { Clock } from "../shared/clock";
import type { FriendPorts } from "./friendPorts";
import type { OpenCardAppDeps } from "./openCardApp";

// Everything the messages page talks to, made once by the page (or by a test) and handed to its
// stores: the friend service, the account service's social and card operations, the daemon's
// app host, the system opener and the clipboard.

export interface CloudSocial {
  getCardConversations(box?: string): Promise<any>;
  getCardsWith(id: string): Promise<any>;
  markCardsReadWith(peerId: string): Promise<any>;
  markCardRead(id: string): Promise<any>;
  acceptCard(id: string): Promise<any>;
  declineCard(id: string): Promise<any>;
  getCard(id: string): Promise<any>;
  getPresence(id: string): Promise<any>;
  getRelationships(type: string, cursor?: number | string, limit?: number): Promise<any>;
  getOtherProfile(id: string): Promise<any>;
  getRelationship(id: string): Promise<any>;
  follow(userId: string): Promise<any>;
  unfollow(userId: string): Promise<any>;
  blockUser(userId: string): Promise<any>;
  removeFollower(userId: string): Promise<any>;
}

export interface MessagesDeps {
  friends: FriendPorts;
  cloud: CloudSocial;
  apps: OpenCardAppDeps;
  clock: Clock;
  /** The system opener; throws when nothing opened. */
  openUrl(url: string): Promise<unknown>;
  copyText(text: string): Promise<unknown>;
  /** The slider check: a proof, or null when the user cancelled. */
  humanCheck(purpose: string, target: string): Promise<string | null>;
  hidden(): boolean;
}
