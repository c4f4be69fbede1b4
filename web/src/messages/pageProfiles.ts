import { cloudOperations } from "../services/cloud/operations";
import { createProfileCache } from "./profileCache";

/** The page's profiles of other users, shared by every user card and name link. */
export const pageProfiles = createProfileCache((id) => cloudOperations.getOtherProfile(id));
