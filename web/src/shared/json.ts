// Kept with the product rules that the stand-ins share (see tools/standin/src/shared/appId.ts).
export { isRecord } from "../../../tools/standin/src/shared/json";
