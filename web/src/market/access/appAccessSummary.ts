import { readAppAccess } from "../../services/daemon/appAccess";
import { accessSummaryText } from "./accessRules";
import { createAccessSummaryStore } from "./accessSummaryStore";

// The window's one cache of access lists, behind the lock badges of private app tabs. The access
// modal refreshes an app's entry after each change it makes.

const summaries = createAccessSummaryStore({ readAppAccess });

/** The lock badge's title of a private app; reading an owned app's list the first time it is asked. */
export function appAccessSummary(app: { id: string; owned: boolean; unpublished: boolean }): string {
  const cached = app.owned && !app.unpublished ? summaries.summary(app.id) : undefined;
  return accessSummaryText(app, cached);
}

export const refreshAppAccessSummary = (id: string) => summaries.refresh(id);
