// Imported first by the entry, so the migration runs before any module reads web storage.
import { migrateLegacyStorage } from "./legacyStorage";

let storage: Storage | undefined;
try {
  storage = window.localStorage ?? undefined;
} catch {
  storage = undefined;
}
migrateLegacyStorage(storage);
