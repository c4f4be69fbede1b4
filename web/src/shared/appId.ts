// The app id rule, kept with the stand-ins' copy of the product rules so that both follow one.
export { APP_ID_RULE, INVALID_APP_ID_TEXT, isValidAppId } from "../../../tools/standin/src/shared/appId";
