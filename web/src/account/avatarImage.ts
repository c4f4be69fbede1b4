import { avatarFileName } from "./accountRules";

export const AVATAR_SIZE = 128;

/**
 * The chosen picture cropped to its centred square and scaled to 128 × 128 PNG. A picture the
 * platform cannot decode goes out unchanged, and the service judges it.
 */
export async function squareAvatar(file: File): Promise<File> {
  let bitmap: ImageBitmap | undefined;
  try {
    bitmap = await createImageBitmap(file);
    const side = Math.min(bitmap.width, bitmap.height);
    if (!(side > 0)) return file;
    const canvas = document.createElement("canvas");
    canvas.width = AVATAR_SIZE;
    canvas.height = AVATAR_SIZE;
    const context = canvas.getContext("2d");
    if (!context) return file;
    context.imageSmoothingQuality = "high";
    context.drawImage(
      bitmap,
      (bitmap.width - side) / 2,
      (bitmap.height - side) / 2,
      side,
      side,
      0,
      0,
      AVATAR_SIZE,
      AVATAR_SIZE,
    );
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!png) return file;
    return new File([png], avatarFileName(file.name), { type: "image/png" });
  } catch {
    return file;
  } finally {
    bitmap?.close();
  }
}
