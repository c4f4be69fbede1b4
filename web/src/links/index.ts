export {
  type FileChangeRecord,
  type LinkChain,
  type LinkKind,
  type LinkOutcome,
  type LinkResult,
  type PathTarget,
  createLinkChain,
  isRelativeLink,
  linkChain,
  linkKind,
  openBody,
  splitPathLine,
} from "./linkChain";
