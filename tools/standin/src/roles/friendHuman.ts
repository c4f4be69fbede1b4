import { randomInt, randomUUID } from "node:crypto";
import zlib from "node:zlib";

// The slider challenge before a phone invitation: a 320×120 picture with a square gap at a random x.
// The user's slider position must land within a few pixels of it; a passed challenge yields a proof
// that is good once, for the purpose and target it was asked for.

export const WIDTH = 320;
export const HEIGHT = 120;
export const PIECE = 48;
const TOP = 35; // 29.1667 % of the height, where the page outlines the block
const TOLERANCE = 4;
const CHALLENGE_TTL_MS = 2 * 60_000;
const PROOF_TTL_MS = 5 * 60_000;

interface Challenge {
  purpose: string;
  target: string;
  gap: number;
  expiresAt: number;
}

interface Proof {
  purpose: string;
  target: string;
  expiresAt: number;
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** A real RGB PNG: a soft gradient with stripes, the gap darkened and outlined. */
export function drawChallenge(gap: number): Buffer {
  const row = 1 + WIDTH * 3;
  const raw = Buffer.alloc(row * HEIGHT);
  for (let y = 0; y < HEIGHT; y++) {
    raw[y * row] = 0; // filter: none
    for (let x = 0; x < WIDTH; x++) {
      const o = y * row + 1 + x * 3;
      const stripe = ((x + y) >> 4) % 2 === 0 ? 18 : 0;
      let r = 90 + (x * 120) / WIDTH + stripe;
      let g = 140 + (y * 80) / HEIGHT;
      let b = 200 - (x * 60) / WIDTH + stripe;
      const inGap = x >= gap && x < gap + PIECE && y >= TOP && y < TOP + PIECE;
      const edge = inGap && (x === gap || x === gap + PIECE - 1 || y === TOP || y === TOP + PIECE - 1);
      if (edge) r = g = b = 250;
      else if (inGap) [r, g, b] = [r * 0.35, g * 0.35, b * 0.35];
      raw[o] = Math.round(r);
      raw[o + 1] = Math.round(g);
      raw[o + 2] = Math.round(b);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(WIDTH, 0);
  header.writeUInt32BE(HEIGHT, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export class HumanChecks {
  private readonly challenges = new Map<string, Challenge>();
  private readonly proofs = new Map<string, Proof>();
  /** The last challenge handed out, for tests that play the user. */
  last: { id: string; x: number } | null = null;

  begin(purpose: string, target: string, now = Date.now()) {
    this.sweep(now);
    const id = randomUUID();
    const gap = randomInt(PIECE, WIDTH - PIECE + 1);
    this.challenges.set(id, { purpose, target, gap, expiresAt: now + CHALLENGE_TTL_MS });
    this.last = { id, x: gap };
    return {
      id,
      image: `data:image/png;base64,${drawChallenge(gap).toString("base64")}`,
      width: WIDTH,
      height: HEIGHT,
      pieceWidth: PIECE,
      expiresAt: now + CHALLENGE_TTL_MS,
    };
  }

  /** A proof, or null when the challenge is unknown, used, expired, for something else or missed. */
  verify(purpose: string, target: string, id: string, x: number, now = Date.now()): string | null {
    this.sweep(now);
    const challenge = this.challenges.get(id.toLowerCase());
    this.challenges.delete(id.toLowerCase());
    if (!challenge || challenge.purpose !== purpose || challenge.target !== target) return null;
    if (Math.abs(challenge.gap - x) > TOLERANCE) return null;
    const proof = randomUUID();
    this.proofs.set(proof, { purpose, target, expiresAt: now + PROOF_TTL_MS });
    return proof;
  }

  /** Spends a proof; true only for one issued for this purpose and target. */
  redeem(proof: string, purpose: string, target: string, now = Date.now()): boolean {
    const found = this.proofs.get(proof.toLowerCase());
    this.proofs.delete(proof.toLowerCase());
    return !!found && found.expiresAt > now && found.purpose === purpose && found.target === target;
  }

  private sweep(now: number): void {
    for (const [id, c] of this.challenges) if (c.expiresAt <= now) this.challenges.delete(id);
    for (const [id, p] of this.proofs) if (p.expiresAt <= now) this.proofs.delete(id);
  }
}
