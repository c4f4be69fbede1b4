import type { FriendsWorkspaceProps } from "../FriendsPane";
import "./friendsWorkspace.css";

export default function FriendsWorkspace(props: FriendsWorkspaceProps) {
  return <div class="friends-workspace" data-peer={props.action.peerId ?? ""} />;
}
