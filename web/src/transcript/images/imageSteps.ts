export const IMAGES_PER_STEP = 24;
