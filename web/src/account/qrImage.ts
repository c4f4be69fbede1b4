// QR codes drawn as SVG (no canvas) and shown as an image; the library loads on first use.

export interface QrOptions {
  width: number;
  dark?: string;
  light?: string;
}

export async function qrImageUrl(text: string, options: QrOptions): Promise<string> {
  const QRCode = await import("qrcode");
  const svg = await QRCode.toString(text, {
    type: "svg",
    width: options.width,
    margin: 1,
    color: { dark: options.dark ?? "#000000", light: options.light ?? "#ffffff" },
  });
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
