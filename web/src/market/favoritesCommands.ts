// The favourites' operation-log rules, one module that the stand-in marketplace folds with too.
export * from "../../../tools/standin/src/shared/favoritesRules";
