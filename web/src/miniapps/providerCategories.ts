// How an AI slot's category reads in the provider settings; unknown categories show as they are.

const NAMES: Readonly<Record<string, string>> = {
  "text-text": "文生文",
  "text-image": "文生图",
  "image-text": "图生文",
  "image-image": "图生图",
  "text-audio": "文生声",
  "audio-text": "声生文",
  "text-video": "文生视频",
  "video-video": "视频转视频",
  "video-text": "视频理解",
  "image-video": "图生视频",
  "audio-video": "声生视频",
  "text-3d": "文生3D",
  "3d-text": "3D理解",
  "3d-3d": "3D转3D",
  "image-3d": "图生3D",
  embedding: "向量嵌入",
};

export function categoryName(category: string): string {
  return Object.hasOwn(NAMES, category) ? NAMES[category] : category;
}
