import type { ImageLoader } from "../services/daemon/daemonImage";
import { createStoreContext } from "../shared/storeContext";

export type { ImageLoader };

/** The page's image loader, for the marketplace image and the app icons. */
export const [ImageLoaderProvider, useImageLoader] = createStoreContext<ImageLoader>("useImageLoader");
