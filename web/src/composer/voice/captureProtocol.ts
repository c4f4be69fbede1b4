// What the page and the capture worklet say to each other over the worklet's port.

export const CAPTURE_PROCESSOR = "vask-voice-capture";
/** The worklet hands over a block this long: the pace of the level meter and the silence rules. */
export const BLOCK_SECONDS = 0.25;
/** Page to worklet: hand over the part block now, then answer FLUSHED. */
export const FLUSH = "flush";
export const FLUSHED = "flushed";
